// The hook through which lower layers show a marked text (system/text_marker.h) in the run's
// language without knowing the console: the console installs its catalogue lookup once the
// language is chosen, and a layer that writes such a text to the user itself (settings problems
// on stderr) or hands it up as a finished sentence (the runtime folder's refusal) looks it up
// here. The log always gets the English.
//
// Threads: any thread; the lookup may be installed or replaced at any time.
#ifndef SYSTEM_TEXT_TRANSLATOR_H_
#define SYSTEM_TEXT_TRANSLATOR_H_

#include <cstdarg>
#include <string>

#include "system/text_marker.h"

namespace utility {

// Returns the translation of a marked English text, or the text itself; the answer lives as long
// as the process.
using TextTranslator = const char* (*)(const char* text);

// From now on translateText asks `translator` (null: nothing is translated).
void setTextTranslator(TextTranslator translator);

// `text` in the run's language: `text` itself without a translator, without a translation and
// for the empty text (catalogues file their header under it).
[[gnu::format_arg(1)]] const char* translateText(const char* text);

// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string formatText(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string formatTextV(const char* format, va_list args);

// One text twice: English for the log, in the run's language for the user.
struct UserText {
  std::string english;
  std::string shown;
};

// `format`, a marked English text, filled in as written and as translated.
[[gnu::format(printf, 1, 2)]] UserText userText(const char* format, ...);
[[gnu::format(printf, 1, 0)]] UserText userTextV(const char* format, va_list args);

// An errno value's description in English, whatever the locale. The C library's translation
// follows LC_MESSAGES and LANGUAGE (not for the log) and comes in LC_CTYPE's character set, which
// this program leaves at "C": question marks for any Chinese.
const char* englishErrorText(int error);

namespace user_text_detail {
inline const char* english(const UserText& text) {
  return text.english.c_str();
}
inline const char* shown(const UserText& text) {
  return text.shown.c_str();
}
template <typename T>
T english(T value) {
  return value;
}
template <typename T>
T shown(T value) {
  return value;
}
}  // namespace user_text_detail

// userText for a format with pieces that are user texts themselves (a marked description, an
// errno description): each such piece fills its "%s" with its English in the English text and
// with its shown text in the shown one. Other arguments go to printf as they are.
template <typename... Args>
UserText composeUserText(const char* format, const Args&... args) {
  return {formatText(format, user_text_detail::english(args)...),
          formatText(translateText(format), user_text_detail::shown(args)...)};
}

}  // namespace utility

#endif  // SYSTEM_TEXT_TRANSLATOR_H_
