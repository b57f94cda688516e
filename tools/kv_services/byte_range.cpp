#include "byte_range.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace kv_services {
namespace {

std::string trim(const std::string& s) {
  const size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos)
    return {};
  const size_t end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

// Digits only, no sign, no overflow.
bool readNumber(const std::string& s, uint64_t& value) {
  if (s.empty() || s.size() > 19 ||
      !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  value = std::stoull(s);
  return true;
}

bool parseSpec(const std::string& text, RangeSpec& spec) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos)
    return false;
  const std::string first = text.substr(0, dash);
  const std::string last = text.substr(dash + 1);
  uint64_t value = 0;
  spec = RangeSpec{};
  if (!first.empty()) {
    if (!readNumber(first, value))
      return false;
    spec.first = value;
  }
  if (!last.empty()) {
    if (!readNumber(last, value))
      return false;
    spec.last = value;
  }
  if (!spec.first && !spec.last)
    return false;
  return !(spec.first && spec.last && *spec.first > *spec.last);
}

}  // namespace

RangeHeader parseRangeHeader(const std::string& value, RangeSpec& spec) {
  const std::string text = trim(value);
  if (text.size() < 6 || strncasecmp(text.c_str(), "bytes=", 6) != 0)
    return RangeHeader::kInvalid;
  std::vector<RangeSpec> specs;
  size_t start = 6;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos)
      comma = text.size();
    const std::string piece = trim(text.substr(start, comma - start));
    if (!piece.empty()) {
      RangeSpec parsed;
      if (!parseSpec(piece, parsed))
        return RangeHeader::kInvalid;
      specs.push_back(parsed);
    }
    start = comma + 1;
  }
  if (specs.empty())
    return RangeHeader::kInvalid;
  if (specs.size() > 1)
    return RangeHeader::kMultiple;
  spec = specs.front();
  return RangeHeader::kSingle;
}

bool resolveRange(const RangeSpec& spec, uint64_t size, ByteSpan& span) {
  if (size == 0)
    return false;
  if (!spec.first) {  // suffix: the last n bytes
    if (!spec.last || *spec.last == 0)
      return false;
    span.first = size - std::min(*spec.last, size);
    span.last = size - 1;
    return true;
  }
  if (*spec.first >= size)
    return false;
  span.first = *spec.first;
  span.last = spec.last ? std::min(*spec.last, size - 1) : size - 1;
  return true;
}

}  // namespace kv_services
