// The splitting rule of the launch parameters: cut a text at every occurrence of a separator,
// trim blanks (the space character only) from both ends of each piece and keep empty pieces;
// the text after the last separator is always the last piece ("a_b_" gives "a", "b", "").
// No shared state.
#ifndef MODEL_SPLIT_STRING_H_
#define MODEL_SPLIT_STRING_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Empty for an empty text or an empty separator.
std::vector<std::string> splitString(std::string_view text, std::string_view separator);

// `text` without leading and trailing spaces (U+0020 only).
std::string_view trimSpaces(std::string_view text);

// The key=value pairs of a launch command line ("apkurl=...|name=...|package=..."). A text
// longer than 5 characters loses one leading and then one trailing double quote. Pieces are
// cut at "|" and then at their first "="; keys are trimmed and lower-cased (ASCII), values
// trimmed with their case kept. Pieces without "=" or with an empty key are skipped; a later
// duplicate key replaces the earlier value.
std::map<std::string, std::string> splitLaunchPairs(std::string text);

#endif  // MODEL_SPLIT_STRING_H_
