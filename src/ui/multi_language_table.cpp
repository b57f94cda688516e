#include "ui/multi_language_table.h"

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// Bytes of the UTF-8 sequence that starts with `lead` (1 for stray continuation bytes).
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0)
    return 4;
  if (lead >= 0xE0)
    return 3;
  if (lead >= 0xC0)
    return 2;
  return 1;
}

// The longest prefix of `text` that fits `maxUnits` UTF-16 units, cut between characters.
std::string_view cutToUtf16Units(std::string_view text, size_t maxUnits) {
  size_t units = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
    size_t needed = length == 4 ? 2 : 1;
    if (units + needed > maxUnits)
      break;
    units += needed;
    at = std::min(text.size(), at + length);
  }
  return text.substr(0, at);
}

// Cuts `text` to at most `maxChars` characters, between characters.
std::string_view cutToChars(std::string_view text, size_t maxChars) {
  size_t at = 0;
  for (size_t chars = 0; at < text.size() && chars < maxChars; ++chars)
    at = std::min(text.size(), at + sequenceLength(static_cast<unsigned char>(text[at])));
  return text.substr(0, at);
}

using Row = std::vector<std::string>;

// Rows of the data: CR and LF both end a line; leading tabs and empty lines are skipped;
// fields are split at every TAB, empty ones kept.
std::vector<Row> splitRows(std::string_view data) {
  std::vector<Row> rows;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find_first_of("\r\n", at);
    if (end == std::string_view::npos)
      end = data.size();
    std::string_view line = data.substr(at, end - at);
    at = end + 1;
    size_t first = line.find_first_not_of('\t');
    if (first == std::string_view::npos)
      continue;
    line.remove_prefix(first);
    Row row;
    for (;;) {
      size_t tab = line.find('\t');
      row.emplace_back(cutToUtf16Units(line.substr(0, tab), MultiLanguageTable::kMaxFieldUnits));
      if (tab == std::string_view::npos)
        break;
      line.remove_prefix(tab + 1);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

bool MultiLanguageTable::parse(std::string_view data, const std::string& language) {
  data = data.substr(0, data.find('\0'));
  std::vector<Row> rows = splitRows(data);
  if (rows.size() < 2 || rows[0].size() < 2 || rows[1].size() < 2 ||
      rows[0][1] != "language_code" || rows[1][1] != "language_name")
    return false;
  size_t column = 2;
  for (size_t i = 2; i < rows[0].size(); ++i) {
    if (rows[0][i] == language) {
      column = i;
      break;
    }
  }
  for (size_t i = 2; i < rows.size(); ++i) {
    if (rows[i].size() > column)
      texts_[rows[i][1]] = rows[i][column];
  }
  return true;
}

std::optional<std::string> MultiLanguageTable::find(const std::string& key) const {
  auto found = texts_.find(std::string(cutToChars(key, kMaxKeyChars)));
  if (found == texts_.end())
    return std::nullopt;
  return found->second;
}

std::string MultiLanguageTable::getText(const std::string& key) {
  std::string cut(cutToChars(key, kMaxKeyChars));
  return texts_.try_emplace(cut, cut).first->second;
}

}  // namespace ui
