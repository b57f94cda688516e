// The settings file: the INI text read into the key table with every value's form check. A
// value that passed its check must hold what the getters' callers rely on.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "system/settings.h"

namespace {

// Aborts the process, which libFuzzer reports as a crash, so any broken rule below stops the run
// with the input that caused it.
void check(bool condition) {
  if (!condition)
    abort();
}

bool isAddress(std::string_view value) {
  return value.substr(0, 7) == "http://" || value.substr(0, 8) == "https://";
}

// An empty value passes, so callers that need content check emptiness themselves, as the build
// label does.
bool allOf(std::string_view value, bool (*accepts)(char)) {
  for (char c : value) {
    if (!accepts(c))
      return false;
  }
  return true;
}

// Only printable ASCII without space; bytes of 0x80 and above fail whether char is signed or not.
bool isGraphic(char c) {
  return c > 0x20 && c < 0x7F;
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::logToNowhere();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const fuzz_support::ScratchFile file("settings");
  if (!file.write(fuzz_support::bytes(data, size)))
    return 0;
  const utility::Settings settings =
      utility::Settings::load(file.path(), utility::Settings::MissingFile::kReport);

  for (const char* key :
       {"download", "release", "store", "api", "collection", "download_url_service", "web"}) {
    const std::string& host = settings.getString("hosts", key);
    check(isAddress(host) && allOf(host, isGraphic));
    check(host.find('/', host.find("//") + 2) == std::string::npos);
  }
  for (const char* key : {"cn", "tw", "kr", "intl"}) {
    const std::string& site = settings.getString("sites", key);
    // isAddress runs first, so back() is never reached on an empty string.
    check(isAddress(site) && site.back() == '/');
  }
  check(isAddress(settings.getString("links", "help")));
  check(settings.getString("links", "chat_id").size() == 8);
  check(settings.getString("telemetry", "signing_salt").size() == 19);
  const long long multiplier = settings.getInt("telemetry", "signing_multiplier");
  check(multiplier >= 1 && multiplier <= INT_MAX);
  check(settings.getString("device", "aes_key").size() == 15);
  const std::string& iv = settings.getString("device", "aes_iv");
  check(iv.size() == 16 && allOf(iv, isDigit));
  const std::vector<int> positions = settings.getIntList("device", "check_positions");
  // The size test comes first, so the three indexes are only read when they exist.
  check(positions.size() == 3 && positions[0] >= 0 && positions[0] < positions[1] &&
        positions[1] < positions[2] && positions[2] <= 20);
  const std::string& label = settings.getString("app", "build_label");
  check(!label.empty() && allOf(label, isGraphic));
  (void)settings.getString("tls", "extra_ca_file");
  (void)settings.getString("package", "trusted_publishers");
  return 0;
}
