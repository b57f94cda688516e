// The console's messages: English in the code, marked for the catalogues in po/ (xgettext
// keywords `_` and `N_`) and shown in the run's language (app/console_language.h). Log lines are
// never marked: the log stays English whatever the console shows. Texts of lower layers that the
// console shows are marked with N_ where they are written (system/text_marker.h).
#ifndef APP_CONSOLE_TEXT_H_
#define APP_CONSOLE_TEXT_H_

#include <string>

#include "system/text_marker.h"

// A message translated where it is used.
#define _(text) ::console_text::translate(text)

namespace console_text {

// The text domain of the console's catalogues.
inline constexpr char kDomain[] = "kv-console";

// `message` in the run's language; `message` itself until a catalogue is active or when the
// catalogue has no translation for it.
[[gnu::format_arg(1)]] const char* translate(const char* message);

// printf into a string: for translated messages with blanks to fill ("Installing into %s").
[[gnu::format(printf, 1, 2)]] std::string format(const char* format, ...);

}  // namespace console_text

#endif  // APP_CONSOLE_TEXT_H_
