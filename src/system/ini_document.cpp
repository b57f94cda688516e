/*
 * Keeps an INI file as a vector of Line records, each holding its original bytes plus the parsed
 * kind, name and value. parse splits the content on LF, strips a trailing CR and a leading
 * byte-order mark, and classifies each line with parseLine. Lookups go through findSection,
 * sectionEnd and findKey, which scan lines_ in order and return indexes. Edits insert, replace or
 * erase whole Line records; new or changed lines are built as text by keyLine and reparsed, so
 * their name and value fields always match what a later parse would produce. serialize joins the
 * stored texts back with LF.
 */
#include "system/ini_document.h"

#include <algorithm>

namespace utility {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// '\n' is absent because lines are already split on it.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view unquote(std::string_view value) {
  // Only a matching pair is removed: "'a\"" stays as it is, and a lone quote is shorter than 2 and
  // kept.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

IniDocument::Line parseLine(std::string_view text) {
  IniDocument::Line line;
  line.text = std::string(text);
  const std::string_view trimmed = trimIniBlanks(text);
  // A ';' line is a comment and stays kOther.
  if (trimmed.empty() || trimmed.front() == ';')
    return line;
  if (trimmed.front() == '[') {
    const std::size_t close = trimmed.find(']');
    // A '[' without ']' is not a section and stays kOther; any text after ']' is ignored.
    if (close == std::string_view::npos)
      return line;
    line.kind = IniDocument::LineKind::kSection;
    line.name = std::string(trimIniBlanks(trimmed.substr(1, close - 1)));
    return line;
  }
  // The first '=' splits the line, so a value may itself contain '='.
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos)
    return line;
  const std::string_view name = trimIniBlanks(trimmed.substr(0, equals));
  // "=value" has no name and stays kOther.
  if (name.empty())
    return line;
  line.kind = IniDocument::LineKind::kKey;
  line.name = std::string(name);
  line.value = std::string(unquote(trimIniBlanks(trimmed.substr(equals + 1))));
  return line;
}

// A value that reading would change (outer blanks trimmed, outer quotes removed) is written
// in double quotes, so every storable value reads back exactly as written.
std::string keyLine(std::string_view key, std::string_view value) {
  std::string text(key);
  text += '=';
  // Example: value " a" is written as key=" a"; a value that is already quoted, "x" in quotes, is
  // written with a second pair around it and reads back with its quotes.
  const bool needsQuotes = trimIniBlanks(value).size() != value.size() || unquote(value) != value;
  if (needsQuotes)
    text += '"';
  text += value;
  if (needsQuotes)
    text += '"';
  return text;
}

bool hasLineBreakOrNul(std::string_view text) {
  // The explicit length 3 includes the NUL byte, which a plain literal would end before.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string_view trimIniBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

IniDocument IniDocument::parse(std::string_view content) {
  IniDocument document;
  if (content.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    document.hasBom_ = true;
    content.remove_prefix(kUtf8Bom.size());
  }
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view text = content.substr(0, end);
    // CRLF is read as LF; a lone CR elsewhere stays in the text.
    if (!text.empty() && text.back() == '\r')
      text.remove_suffix(1);
    document.lines_.push_back(parseLine(text));
    // A final line without LF is still kept; a trailing LF adds no empty line, because the loop
    // stops once content is empty.
    if (end == std::string_view::npos)
      break;
    content.remove_prefix(end + 1);
  }
  return document;
}

std::string IniDocument::serialize() const {
  std::size_t size = hasBom_ ? kUtf8Bom.size() : 0;
  // One byte per line for the LF that serialize always writes, so the string grows only once.
  for (const Line& line : lines_)
    size += line.text.size() + 1;
  std::string content;
  content.reserve(size);
  if (hasBom_)
    content += kUtf8Bom;
  for (const Line& line : lines_) {
    content += line.text;
    content += '\n';
  }
  return content;
}

std::optional<std::string> IniDocument::value(std::string_view section,
                                              std::string_view key) const {
  const std::size_t header = findSection(section);
  if (header == std::string::npos)
    return std::nullopt;
  const std::size_t line = findKey(header, key);
  if (line == std::string::npos)
    return std::nullopt;
  return lines_[line].value;
}

bool IniDocument::hasSection(std::string_view section) const {
  return findSection(section) != std::string::npos;
}

// Example: prefix "a" with separator '\\' matches a section named "A\\b" but not "a\\" alone,
// because the name must be longer than prefix plus separator.
bool IniDocument::hasSectionBelow(std::string_view prefix, char separator) const {
  prefix = trimIniBlanks(prefix);
  return std::any_of(lines_.begin(), lines_.end(), [&](const Line& line) {
    return line.kind == LineKind::kSection && line.name.size() > prefix.size() + 1 &&
           line.name[prefix.size()] == separator &&
           equalsIgnoringAsciiCase(std::string_view(line.name).substr(0, prefix.size()), prefix);
  });
}

void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value) {
  section = trimIniBlanks(section);
  key = trimIniBlanks(key);
  std::size_t header = findSection(section);
  if (header == std::string::npos) {
    addSection(section);
    // addSection appended the header as the last line, so its index is size - 1.
    header = lines_.size() - 1;
  }
  const std::size_t existing = findKey(header, key);
  if (existing != std::string::npos) {
    // The name keeps the spelling the file already uses.
    lines_[existing] = parseLine(keyLine(lines_[existing].name, value));
    return;
  }
  // A new key goes after the last key of the section, or right after the header when it has none,
  // so blank lines and comments that follow the keys stay after them.
  std::size_t insertAt = header + 1;
  const std::size_t end = sectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == LineKind::kKey)
      insertAt = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                parseLine(keyLine(key, value)));
}

void IniDocument::addSection(std::string_view section) {
  section = trimIniBlanks(section);
  if (hasSection(section))
    return;
  lines_.push_back(parseLine("[" + std::string(section) + "]"));
}

bool IniDocument::removeKey(std::string_view section, std::string_view key) {
  const std::size_t header = findSection(section);
  if (header == std::string::npos)
    return false;
  const std::size_t line = findKey(header, key);
  if (line == std::string::npos)
    return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line));
  return true;
}

bool IniDocument::removeSection(std::string_view section) {
  const std::size_t header = findSection(section);
  if (header == std::string::npos)
    return false;
  // Removes the header and every line up to the next header, comments and blanks included.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
               lines_.begin() + static_cast<std::ptrdiff_t>(sectionEnd(header)));
  return true;
}

bool IniDocument::isSectionNameValid(std::string_view name) {
  name = trimIniBlanks(name);
  // A ']' inside the name would end it early when read back.
  return !name.empty() && !hasLineBreakOrNul(name) && name.find(']') == std::string_view::npos;
}

bool IniDocument::isKeyNameValid(std::string_view name) {
  name = trimIniBlanks(name);
  // A name starting with ';' or '[' would read back as a comment or section, and an '=' would move
  // the split.
  return !name.empty() && !hasLineBreakOrNul(name) && name.find('=') == std::string_view::npos &&
         name.front() != ';' && name.front() != '[';
}

bool IniDocument::isValueValid(std::string_view value) {
  return !hasLineBreakOrNul(value);
}

std::size_t IniDocument::findSection(std::string_view section) const {
  section = trimIniBlanks(section);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == LineKind::kSection && equalsIgnoringAsciiCase(lines_[i].name, section)) {
      return i;
    }
  }
  return std::string::npos;
}

std::size_t IniDocument::sectionEnd(std::size_t header) const {
  std::size_t end = header + 1;
  // A section runs to the next header of any name, or to the end of the file.
  while (end < lines_.size() && lines_[end].kind != LineKind::kSection)
    ++end;
  return end;
}

std::size_t IniDocument::findKey(std::size_t header, std::string_view key) const {
  key = trimIniBlanks(key);
  const std::size_t end = sectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == LineKind::kKey && equalsIgnoringAsciiCase(lines_[i].name, key)) {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace utility
