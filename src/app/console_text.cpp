/*
 * Connects the console's message marking to gettext: translate() looks a message up in the
 * console's text domain, and format() fills a printf pattern into a string.
 */
#include "app/console_text.h"

#include <libintl.h>

#include <cstdarg>

#include "system/text_translator.h"

namespace console_text {

const char* translate(const char* message) {
  return dgettext(kDomain, message);
}

std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = utility::formatTextV(format, args);
  va_end(args);
  return result;
}

}  // namespace console_text
