// The package signature: the trailer, the CMS SignedData block, the signer lookup, the digest
// over the content and the chain to the publisher, over a file the input makes. The first byte
// picks how: the input as the whole package, or the input as the signature block behind a small
// content with a trailer that fits (so most inputs reach the CMS parser), or the input as the
// trusted-publisher file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "system/package_signature.h"

namespace {

std::string trailerFor(uint64_t blockSize) {
  std::string trailer;
  for (int i = 0; i < 8; ++i)
    trailer.push_back(static_cast<char>(blockSize >> (8 * i)));
  return trailer + std::string(utility::kPackageSignatureMagic, 8);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::logToNowhere();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const fuzz_support::ScratchFile package("package");
  if (size == 0)
    return 0;
  const std::string_view rest = fuzz_support::bytes(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (package.write(rest))
        (void)utility::checkPackageSignature(package.path(), KV_FUZZ_PUBLISHER);
      break;
    case 1:
      if (package.write(std::string("content\n") + std::string(rest) + trailerFor(rest.size())))
        (void)utility::checkPackageSignature(package.path(), KV_FUZZ_PUBLISHER);
      break;
    default:
      if (package.write(rest))
        (void)utility::checkTrustedPublishersSetting(package.path());
      break;
  }
  return 0;
}
