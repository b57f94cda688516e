#include <string>
#include <string_view>

#include "log/log.h"

namespace common {
namespace {

// How GCC and Clang spell an unnamed namespace; it says nothing in a log line.
constexpr std::string_view kAnonymous[] = {"(anonymous namespace)::", "{anonymous}::"};
constexpr std::string_view kOperator = "operator";

bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// True when an "operator" keyword starts at `i` (not the tail of a longer identifier).
bool operatorAt(const std::string& s, size_t i) {
  return s.compare(i, kOperator.size(), kOperator) == 0 &&
         (i == 0 || !isIdentifierChar(s[i - 1])) &&
         (i + kOperator.size() >= s.size() || !isIdentifierChar(s[i + kOperator.size()]));
}

}  // namespace

std::string qualifiedFunctionName(std::string_view prettyFunction) {
  std::string s(prettyFunction);
  for (std::string_view anonymous : kAnonymous)
    for (size_t at; (at = s.find(anonymous)) != std::string::npos;)
      s.erase(at, anonymous.size());

  // The parameter list opens at the first '(' outside template brackets; an operator's own
  // symbol ("operator()", "operator<") is skipped.
  size_t open = std::string::npos;
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (operatorAt(s, i)) {
      i += kOperator.size();
      while (i < s.size() && s[i] == ' ')
        ++i;
      if (s.compare(i, 2, "()") == 0)
        ++i;
      else
        while (i + 1 < s.size() && s[i + 1] != '(')
          ++i;
      continue;
    }
    char c = s[i];
    if (c == '<')
      ++depth;
    else if (c == '>' && depth > 0)
      --depth;
    else if (c == '(' && depth == 0) {
      open = i;
      break;
    }
  }
  if (open == std::string::npos)
    open = s.size();

  // The name starts after the last blank outside template brackets (return type, "static").
  size_t start = 0;
  depth = 0;
  for (size_t i = open; i-- > 0;) {
    char c = s[i];
    if (c == '>')
      ++depth;
    else if (c == '<' && depth > 0)
      --depth;
    else if (c == ' ' && depth == 0) {
      start = i + 1;
      break;
    }
  }

  std::string name;
  depth = 0;
  for (size_t i = start; i < open; ++i) {
    if (operatorAt(s, i)) {  // keep the operator's symbol as written
      name.append(s, i, open - i);
      break;
    }
    char c = s[i];
    if (c == '<')
      ++depth;
    else if (c == '>' && depth > 0)
      --depth;
    else if (depth == 0)
      name.push_back(c);
  }
  return name;
}

}  // namespace common
