// MultiLanguageTable: the texts of one language column of "multi_language.tsv", by key.
//
// The file is UTF-8, one row per line, fields separated by TAB. Row 1 is
// "Code<TAB>language_code<TAB>en_US<TAB>zh_TW...", row 2 "Language<TAB>language_name<TAB>...",
// every further row "<category><TAB><key><TAB><text per language>".
// Filled and read on the UI thread only; not locked.
#ifndef UI_MULTI_LANGUAGE_TABLE_H_
#define UI_MULTI_LANGUAGE_TABLE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ui {

class MultiLanguageTable {
 public:
  // A field longer than this many UTF-16 units is cut (never inside a character).
  static constexpr size_t kMaxFieldUnits = 512;
  // Keys are looked up by at most this many characters.
  static constexpr size_t kMaxKeyChars = 127;

  // Adds the column of `language` (first language column when `language` is not in row 1)
  // from `data`; reading stops at a zero byte. Returns false, changing nothing, when the two
  // header rows are missing or wrong. Later rows replace earlier ones with the same key.
  bool parse(std::string_view data, const std::string& language);

  // The text of `key`, when present.
  std::optional<std::string> find(const std::string& key) const;

  // The text of `key`; a missing key is stored as its own text and returned, so it shows its
  // name (and the next lookup finds it).
  std::string getText(const std::string& key);

  size_t size() const { return texts_.size(); }
  void clear() { texts_.clear(); }

 private:
  std::unordered_map<std::string, std::string> texts_;
};

}  // namespace ui

#endif  // UI_MULTI_LANGUAGE_TABLE_H_
