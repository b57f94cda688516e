#include "transfer/tls_trust.h"

#include <mutex>

#include "system/settings.h"

namespace transfer {
namespace {

std::mutex& overrideMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& overridePath() {
  static std::string path;
  return path;
}

}  // namespace

std::string extraCaFile() {
  {
    std::lock_guard<std::mutex> lock(overrideMutex());
    if (!overridePath().empty()) return overridePath();
  }
  return utility::Settings::instance().getString("tls", "extra_ca_file");
}

void setExtraCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(overrideMutex());
  overridePath() = path;
}

}  // namespace transfer
