// The launch parameters: the splitting rule behind the file-name pieces ("type_package_openid_...")
// and the launch command line ("apkurl=...|name=..."), and the edition lookup of a type token.
// The file-name rule itself is a private step of the model's start; its parts are fuzzed here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "model/config_imp.h"
#include "model/split_string.h"

namespace {

void check(bool condition) {
  if (!condition)
    abort();
}

void checkPieces(std::string_view text, std::string_view separator) {
  const std::vector<std::string> pieces = splitString(text, separator);
  if (text.empty() || separator.empty()) {
    check(pieces.empty());
    return;
  }
  std::size_t cuts = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, at + separator.size()))
    ++cuts;
  check(pieces.size() == cuts + 1);
  for (const std::string& piece : pieces) {
    check(piece.size() <= text.size());
    check(piece.empty() || (piece.front() != ' ' && piece.back() != ' '));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::logToNowhere();
  return 0;
}

// The first byte chooses a separator of up to three of the following bytes for the free
// splitting; the rest is the text, split as a file name and read as a command line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz_support::bytes(data, size);
  if (input.empty())
    return 0;
  const std::size_t separatorLength = std::min<std::size_t>(data[0] % 4, input.size() - 1);
  const std::string_view separator = input.substr(1, separatorLength);
  const std::string_view text = input.substr(1 + separatorLength);

  checkPieces(text, separator);
  checkPieces(text, "_");
  for (const std::string& piece : splitString(text, "_"))
    (void)ConfigImp::editionCodeForToken(piece);

  const std::string_view trimmed = trimSpaces(text);
  check(trimmed.size() <= text.size());

  for (const auto& [key, value] : splitLaunchPairs(std::string(text))) {
    check(!key.empty() && key.find('|') == std::string::npos);
    check(value.find('|') == std::string::npos);
    for (char c : key)
      check(c < 'A' || c > 'Z');
  }
  return 0;
}
