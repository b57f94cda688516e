// The downloader language file ("language/downloader_<code>.xml"): every <String> of the root
// with its id and text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "model/downloader_language.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::logToNowhere();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  DownloaderLanguage language;
  if (!language.loadLanguage(std::string(fuzz_support::bytes(data, size))))
    return 0;
  for (const auto& [id, text] : language.texts()) {
    if (id.empty() || text.empty() || language.find(id) != text)
      abort();
  }
  return 0;
}
