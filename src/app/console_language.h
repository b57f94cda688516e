// The console's language: one per run, chosen from the locale variables, with the message
// catalogues linked into the program (it is one downloaded file and cannot count on catalogues
// installed under /usr/share/locale).
//
// Threads: activate() and keepMessagesLocale() change the process's locale and environment; call
// them on the main thread before other threads start (or in a test that runs alone).
#ifndef APP_CONSOLE_LANGUAGE_H_
#define APP_CONSOLE_LANGUAGE_H_

namespace console_language {

enum class Language { kChinese, kEnglish };

// From the values of LC_ALL, LC_MESSAGES and LANG (null or empty: unset): the first one set
// decides, in that order. Chinese when none is set, when it names no language ("C", "POSIX",
// "C.UTF-8") and when it starts with "zh"; English for every other language.
Language choose(const char* lcAll, const char* lcMessages, const char* lang);
// The same from this process's environment.
Language chooseFromEnvironment();

// The catalogue's language name: "zh_CN" or "en".
const char* catalogueName(Language language);

// Shows the console's messages (app/console_text.h) in `language` from now on. The catalogue is
// written to a private folder under the runtime folder, loaded and deleted again: the C library
// keeps a loaded catalogue in memory and reads it only from a file. Sets LANGUAGE for this
// process (the programs it starts get the user's own value back) and lets lower layers show their
// marked texts in the language too (system/text_translator.h). False when the catalogue could not
// be loaded: the messages then stay English.
bool activate(Language language);

// The language of the last successful activate(); English before any.
Language active();

// The C library translates only when the message locale is not "C" or "POSIX", and the toolkit's
// start-up sets every locale category from the environment again, often to "C", whether or not
// it opens the display: this makes the message locale usable again ("C.UTF-8" when the
// environment names none that exists).
void keepMessagesLocale();

}  // namespace console_language

#endif  // APP_CONSOLE_LANGUAGE_H_
