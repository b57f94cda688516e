/*
 * Keeps the recorded values of chosen variables in a process-wide list guarded by one mutex, and
 * rebuilds an environment for started programs from them. childEnvironment copies the list, drops
 * each current entry whose name was recorded, then appends the recorded values. So recorded
 * variables come last, and recorded-as-unset ones are absent.
 */
#include "system/child_environment.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace utility::process {
namespace {

std::mutex& recordMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::pair<std::string, std::optional<std::string>>>& records() {
  static auto* kept = new std::vector<std::pair<std::string, std::optional<std::string>>>();
  return *kept;  // lives until the process ends: started programs may be spawned at exit
}

}  // namespace

void keepForChildren(const char* name) {
  std::lock_guard<std::mutex> lock(recordMutex());
  for (const auto& [kept, value] : records()) {
    if (kept == name)
      return;
  }
  const char* value = std::getenv(name);
  records().emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

std::vector<std::pair<std::string, std::optional<std::string>>> variablesForChildren() {
  std::lock_guard<std::mutex> lock(recordMutex());
  return records();
}

std::vector<std::string> childEnvironment() {
  // A copy taken under the lock, so the scan of environ below runs without holding it.
  const auto kept = variablesForChildren();
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    // An entry without '=' gets length 0 and so matches no recorded name unless an empty name was
    // recorded.
    const std::size_t nameLength = equals ? static_cast<std::size_t>(equals - *entry) : 0;
    bool replaced = false;
    for (const auto& [name, value] : kept) {
      if (name.size() == nameLength && name.compare(0, nameLength, *entry, nameLength) == 0)
        replaced = true;
    }
    if (!replaced)
      entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : kept) {
    if (value)
      entries.push_back(name + "=" + *value);
  }
  return entries;
}

}  // namespace utility::process
