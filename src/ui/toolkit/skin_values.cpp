/*
 * Parses skin attribute text into bools, ints, sizes, rects, colours and attribute maps, each
 * giving nullopt for malformed input. Sizes and rects split on commas and reuse the int parser,
 * which trims spaces and tabs and enforces kMaxNumber.
 */
#include "ui/toolkit/skin_values.h"

#include <charconv>
#include <vector>

namespace toolkit::values {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Reads comma-separated fields until `count` have parsed and fails if a field is bad or fewer are
// present. Example: "3, 4" for 2 gives {3, 4}; "3" and "3,x" fail.
std::optional<std::vector<int>> parseInts(std::string_view text, size_t count) {
  std::vector<int> out;
  while (out.size() < count) {
    size_t comma = text.find(',');
    std::optional<int> v = parseInt(text.substr(0, comma));
    if (!v)
      return std::nullopt;
    out.push_back(*v);
    if (comma == std::string_view::npos)
      break;
    text.remove_prefix(comma + 1);
  }
  if (out.size() != count)
    return std::nullopt;
  return out;
}

}  // namespace

std::optional<bool> parseBool(std::string_view text) {
  text = trim(text);
  if (text == "true")
    return true;
  if (text == "false")
    return false;
  return std::nullopt;
}

std::optional<int> parseInt(std::string_view text) {
  text = trim(text);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text must be digits with an optional leading '-'. Example: "12px" stops
  // early and fails, as do "" and "1000001".
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() ||
      value < -kMaxNumber || value > kMaxNumber)
    return std::nullopt;
  return value;
}

std::optional<Size> parseSize(std::string_view text) {
  std::optional<std::vector<int>> v = parseInts(text, 2);
  if (!v)
    return std::nullopt;
  return Size{(*v)[0], (*v)[1]};
}

std::optional<Rect> parseRect(std::string_view text) {
  std::optional<std::vector<int>> v = parseInts(text, 4);
  if (!v)
    return std::nullopt;
  return Rect{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

std::optional<Color> parseColor(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '#')
    text.remove_prefix(1);
  // Only 6 or 8 hex digits pass; "#FFF" and "#12345" fail.
  if (text.size() != 6 && text.size() != 8)
    return std::nullopt;
  unsigned int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  // Six digits are made opaque: "#336699" gives 0xFF336699, while eight digits such as "80336699"
  // are used as written.
  return text.size() == 6 ? (0xFF000000u | value) : value;
}

// Whitespace, including newlines, separates entries, and an empty text gives an empty map. The
// quote must follow '=' directly, and the value ends at the next matching quote with no escapes.
// Example: `a="1" b='x y'` gives a=1 and b="x y"; a repeated name keeps the last value.
std::optional<std::map<std::string, std::string>> parseAttributeList(std::string_view text) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
      ++i;
    if (i >= text.size())
      return out;
    size_t eq = text.find('=', i);
    if (eq == std::string_view::npos || eq + 1 >= text.size())
      return std::nullopt;
    std::string name(trim(text.substr(i, eq - i)));
    char quote = text[eq + 1];
    if (name.empty() || (quote != '\'' && quote != '"'))
      return std::nullopt;
    size_t close = text.find(quote, eq + 2);
    if (close == std::string_view::npos)
      return std::nullopt;
    out[name] = std::string(text.substr(eq + 2, close - eq - 2));
    i = close + 1;
  }
}

}  // namespace toolkit::values
