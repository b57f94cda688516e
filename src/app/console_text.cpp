#include "app/console_text.h"

#include <glib.h>
#include <libintl.h>

#include <cstdarg>

namespace console_text {

const char* translate(const char* message) {
  return dgettext(kDomain, message);
}

std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = g_strdup_vprintf(format, args);
  va_end(args);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

}  // namespace console_text
