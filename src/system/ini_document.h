// The text of one INI file, parsed line by line, with the lookups and edits of the
// private-profile functions.
//
// Every line keeps its bytes; an edit touches only the lines it must, so comments, unknown
// lines and other sections survive a rewrite unchanged. Line ends are read as LF or CRLF and
// written as LF. A UTF-8 byte-order mark at the start is skipped for parsing and kept on
// output. Section and key names match case-insensitively (ASCII letters only); the first
// matching section wins, and within it the first matching key.
//
// Plain value type; not shared between threads.
#ifndef SYSTEM_INI_DOCUMENT_H_
#define SYSTEM_INI_DOCUMENT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace utility {

class IniDocument {
 public:
  enum class LineKind {
    kOther,    // blank, comment (';'), or anything that is neither of the kinds below
    kSection,  // "[name]"
    kKey,      // "name=value"
  };

  struct Line {
    std::string text;  // the line's bytes without its line end
    LineKind kind = LineKind::kOther;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed, one pair of matching quotes removed
  };

  IniDocument() = default;
  // Never fails: whatever does not parse is kept as a kOther line.
  static IniDocument parse(std::string_view content);

  std::string serialize() const;
  const std::vector<Line>& lines() const { return lines_; }

  // The value of `key` in the first section named `section`; nothing when either is missing.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  // Whether a section named `section` exists.
  bool hasSection(std::string_view section) const;
  // Whether any section is named `prefix` followed by `separator` and more.
  bool hasSectionBelow(std::string_view prefix, char separator) const;

  // Sets `key` in the first section named `section`, appending the section when it is missing.
  // The caller has checked the names and value with the is...Valid functions below.
  void setValue(std::string_view section, std::string_view key, std::string_view value);
  // Appends an empty section unless one of that name exists.
  void addSection(std::string_view section);
  // Removes the first line of `key` in the first section named `section`; false when absent.
  bool removeKey(std::string_view section, std::string_view key);
  // Removes the first section named `section` with all its lines; false when absent.
  bool removeSection(std::string_view section);

  // What can be stored: names without line breaks or NUL bytes, a section name without ']',
  // a key name without '=' that does not start with ';' or '['; names are not empty after
  // trimming. Values hold no line breaks or NUL bytes.
  static bool isSectionNameValid(std::string_view name);
  static bool isKeyNameValid(std::string_view name);
  static bool isValueValid(std::string_view value);

 private:
  // Index of the first section header named `section`, or npos.
  std::size_t findSection(std::string_view section) const;
  // One past the last line of the section whose header is at `header`.
  std::size_t sectionEnd(std::size_t header) const;
  std::size_t findKey(std::size_t header, std::string_view key) const;

  bool hasBom_ = false;
  std::vector<Line> lines_;
};

// ASCII-only trimming and case-insensitive comparison, shared by the INI readers.
std::string_view trimIniBlanks(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace utility

#endif  // SYSTEM_INI_DOCUMENT_H_
