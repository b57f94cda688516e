/*
 * Parses the launch command line. splitString cuts a text at a separator and trims each piece with
 * trimSpaces. splitLaunchPairs first strips surrounding quotes, then cuts at "|" and turns each
 * piece into a lower-cased key and a trimmed value.
 */
#include "model/split_string.h"

#include <algorithm>

namespace {

// Characters, not bytes: the length rule counts what the user typed.
std::size_t utf8Length(const std::string& text) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so the two-byte "é" counts
  // once.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

std::string_view trimSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  const std::size_t last = text.find_last_not_of(' ');
  // Example: for "  ab ", first is 2 and last is 3, so substr(2, 2) gives "ab".
  return text.substr(first, last - first + 1);
}

std::vector<std::string> splitString(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (text.empty() || separator.empty())
    return pieces;
  while (true) {
    // When no separator remains, at is npos and substr(0, npos) takes the whole rest as the last
    // piece; that is why a trailing separator yields a final empty piece.
    const std::size_t at = text.find(separator);
    pieces.emplace_back(trimSpaces(text.substr(0, at)));
    if (at == std::string_view::npos)
      return pieces;
    text.remove_prefix(at + separator.size());
  }
}

std::map<std::string, std::string> splitLaunchPairs(std::string text) {
  if (utf8Length(text) > 5) {
    if (text.front() == '"')
      text.erase(0, 1);
    if (!text.empty() && text.back() == '"')
      text.pop_back();
  }
  std::map<std::string, std::string> pairs;
  for (const std::string& piece : splitString(text, "|")) {
    const std::size_t equals = piece.find('=');
    if (equals == std::string::npos)
      continue;
    std::string key(trimSpaces(std::string_view(piece).substr(0, equals)));
    if (key.empty())
      continue;
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
    pairs[key] = std::string(trimSpaces(std::string_view(piece).substr(equals + 1)));
  }
  return pairs;
}
