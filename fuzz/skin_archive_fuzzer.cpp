// The skin archive (7z): every regular file unpacked into memory within the archive's bounds,
// whatever the headers claim.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "ui/skin_archive.h"

// libarchive allocates what a 7z header claims (GiBs for a forged one) and copes with a failed
// allocation; on a machine of ordinary memory such a request fails the same way outside the
// sanitizer, so here every allocation over 1 GiB fails instead of ending the run.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::logToNowhere();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ui::SkinArchive archive;
  (void)archive.load(fuzz_support::bytes(data, size));
  std::size_t total = 0;
  for (const auto& [path, bytes] : archive.files()) {
    if (bytes.size() > ui::SkinArchive::kMaxEntryBytes || archive.find(path) != &bytes)
      abort();
    total += bytes.size();
  }
  if (total > ui::SkinArchive::kMaxTotalBytes)
    abort();
  return 0;
}
