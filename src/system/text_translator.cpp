/*
 * Keeps the process-wide translator hook in an atomic so any thread may install or read it;
 * translateText falls back to the English text, and the format helpers print each text twice, as
 * written for the log and as translated for the user.
 */
#include "system/text_translator.h"

#include <glib.h>

#include <atomic>
#include <cstring>

#include "system/glib_ptr.h"

namespace utility {
namespace {

std::atomic<TextTranslator> installedTranslator{nullptr};

}  // namespace

void setTextTranslator(TextTranslator translator) {
  installedTranslator.store(translator);
}

const char* translateText(const char* text) {
  const TextTranslator translator = installedTranslator.load();
  if (translator == nullptr || text == nullptr || *text == '\0')
    return text;
  const char* translated = translator(text);
  return translated != nullptr ? translated : text;
}

std::string formatTextV(const char* format, va_list args) {
  const GCharPtr text(g_strdup_vprintf(format, args));
  return text != nullptr ? text.get() : "";
}

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = formatTextV(format, args);
  va_end(args);
  return result;
}

UserText userTextV(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  // A va_list can be consumed only once, so the translated pass reads the copy.
  UserText text{formatTextV(format, args), formatTextV(translateText(format), again)};
  va_end(again);
  return text;
}

UserText userText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  UserText text = userTextV(format, args);
  va_end(args);
  return text;
}

const char* englishErrorText(int error) {
  // strerrordesc_np, a GNU extension, gives the description without the locale, or null for an
  // unknown value.
  const char* text = strerrordesc_np(error);
  return text != nullptr ? text : "Unknown error";
}

}  // namespace utility
