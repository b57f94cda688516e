// Values placed into the one-string parameters that utility::process splits with shell quoting
// rules: each keeps a value exactly one argument and exactly itself, while the common values
// (digits, plain folders) read as they always did. No shared state.
#ifndef MODEL_PARAMETER_QUOTING_H_
#define MODEL_PARAMETER_QUOTING_H_

#include <string>

namespace parameter_quoting {

// The value as it is when it is a plain word (letters, digits, ". - + @ ,"), else single-quoted.
std::string quotedWord(const std::string& text);

// The text to put between double quotes: '"', '\', '$' and '`' escaped.
std::string insideDoubleQuotes(const std::string& text);

}  // namespace parameter_quoting

#endif  // MODEL_PARAMETER_QUOTING_H_
