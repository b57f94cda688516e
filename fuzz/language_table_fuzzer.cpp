// The language table ("multi_language.tsv"): the header rows, the column of a language and the
// cut of long fields, then lookups of the keys it holds.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "ui/multi_language_table.h"

namespace {

void check(bool condition) {
  if (!condition)
    abort();
}

std::size_t utf16Units(const std::string& text) {
  glong units = 0;
  gunichar2* converted =
      g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &units, nullptr);
  g_free(converted);
  return converted ? static_cast<std::size_t>(units) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::logToNowhere();
  return 0;
}

// The first byte picks the language asked for; the rest is the table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  static const char* const kLanguages[] = {"zh_CN", "en_US", "zh_TW", "ja_JP", "", "xx"};
  const std::string language = kLanguages[data[0] % std::size(kLanguages)];
  const std::string_view table = fuzz_support::bytes(data + 1, size - 1);
  const bool validInput = g_utf8_validate(table.data(), static_cast<gssize>(table.size()), nullptr);

  ui::MultiLanguageTable texts;
  if (!texts.parse(table, language)) {
    check(texts.size() == 0);
    return 0;
  }
  std::size_t keys = 0;
  for (std::size_t start = 0; start < table.size() && keys < 64; ++keys) {
    const std::size_t end = std::min(table.find('\n', start), table.size());
    const std::string_view row = table.substr(start, end - start);
    start = end + 1;
    const std::size_t tab = row.find('\t');
    if (tab == std::string_view::npos)
      continue;
    const std::string key(row.substr(tab + 1, row.find('\t', tab + 1) - tab - 1));
    if (const std::optional<std::string> text = texts.find(key)) {
      // A cut never splits a character: valid text stays valid within the bound.
      if (validInput) {
        check(g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr));
        check(utf16Units(*text) <= ui::MultiLanguageTable::kMaxFieldUnits);
      }
    }
    (void)texts.getText(key);
  }
  (void)texts.getText("missing key");
  return 0;
}
