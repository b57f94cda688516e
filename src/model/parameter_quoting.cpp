/*
 * Shell-quotes single values: quotedWord passes a word made only of safe characters through
 * unchanged and hands anything else to GLib's g_shell_quote; insideDoubleQuotes backslash-escapes
 * the four characters that stay special inside double quotes.
 */
#include "model/parameter_quoting.h"

#include <glib.h>

#include <algorithm>

namespace parameter_quoting {
namespace {

bool isPlainWord(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '.' || c == '-' || c == '+' || c == '@' || c == ',';
  });
}

}  // namespace

std::string quotedWord(const std::string& text) {
  // An empty text comes back empty rather than as a quoted empty word.
  if (isPlainWord(text) || text.empty())
    return text;
  gchar* quoted = g_shell_quote(text.c_str());
  std::string result = quoted;
  g_free(quoted);
  return result;
}

std::string insideDoubleQuotes(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`')
      result += '\\';
    result += c;
  }
  return result;
}

}  // namespace parameter_quoting
