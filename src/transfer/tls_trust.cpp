#include "transfer/tls_trust.h"

#include <mutex>

#include "system/settings.h"

namespace transfer {
namespace {

// The bundle as last checked: a path is read (and a problem reported) once, not per transfer.
struct CheckedBundle {
  std::string path;
  bool usable = false;
  std::string pem;
};

std::mutex& trustMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& overridePath() {
  static std::string path;
  return path;
}

CheckedBundle& checkedBundle() {
  static CheckedBundle bundle;
  return bundle;
}

// The bundle in force, read when its path is new. Holds trustMutex.
const CheckedBundle& currentBundle() {
  std::string path = overridePath();
  if (path.empty())
    path = utility::Settings::instance().getString("tls", "extra_ca_file");
  CheckedBundle& bundle = checkedBundle();
  if (path != bundle.path) {
    bundle = CheckedBundle{path, false, {}};
    if (!path.empty()) {
      utility::FileContent file = utility::Settings::readNamedFile("tls", "extra_ca_file", path);
      bundle.usable = file.error == 0;
      bundle.pem = std::move(file.content);
    }
  }
  return bundle;
}

}  // namespace

std::string extraCaFile() {
  std::lock_guard<std::mutex> lock(trustMutex());
  const CheckedBundle& bundle = currentBundle();
  return bundle.usable ? bundle.path : std::string();
}

std::string extraCaPem() {
  std::lock_guard<std::mutex> lock(trustMutex());
  const CheckedBundle& bundle = currentBundle();
  return bundle.usable ? bundle.pem : std::string();
}

void setExtraCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(trustMutex());
  overridePath() = path;
}

}  // namespace transfer
