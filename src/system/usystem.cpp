#include "system/usystem.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "log/log.h"
#include "system/spawn_attributes.h"

extern char** environ;

namespace utility::usystem {
namespace {

constexpr int kHandlerVerdictMs = 3000;

enum class Outcome { kNotStarted, kFailed, kTookOver };

// Waits at most `timeoutMs` for `pid`; true with `status` set when it ended.
bool waitBounded(pid_t pid, int timeoutMs, int& status) {
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0)
    return false;  // kernel without pidfd: treat the handler as busy
  pollfd entry{pidFd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  ::close(pidFd);
  if (ready <= 0)
    return false;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return false;
  }
  return true;
}

Outcome runHandler(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  SpawnAttributes attributes;
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, attributes.get(), argv.data(), environ) != 0)
    return Outcome::kNotStarted;
  int status = 0;
  if (!waitBounded(pid, kHandlerVerdictMs, status)) {
    reapLater(pid);
    return Outcome::kTookOver;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::kTookOver : Outcome::kFailed;
}

}  // namespace

int openUrl(const std::string& url) {
  if (url.empty() || url.front() == '-') {
    KV_LOG("refused address [ %s ]", url.c_str());
    return 0;
  }
  if (runHandler({"gio", "open", url}) == Outcome::kTookOver)
    return 1;
  if (runHandler({"xdg-open", url}) == Outcome::kTookOver)
    return 1;
  KV_LOG("no handler opened [ %s ]", url.c_str());
  return 0;
}

std::string localTimeText() {
  const time_t now = ::time(nullptr);
  tm local{};
  if (!::localtime_r(&now, &local))
    return std::string();
  char text[64];
  std::snprintf(text, sizeof(text), "%4d-%02d-%02d_%02d_%02d_%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string newGuidText() {
  uint8_t bytes[16];
  size_t filled = 0;
  while (filled < sizeof(bytes)) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof(bytes) - filled, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return std::string();
    }
    filled += static_cast<size_t>(got);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const unsigned data1 = (unsigned{bytes[0]} << 24) | (unsigned{bytes[1]} << 16) |
                         (unsigned{bytes[2]} << 8) | bytes[3];
  const unsigned data2 = (unsigned{bytes[4]} << 8) | bytes[5];
  const unsigned data3 = (unsigned{bytes[6]} << 8) | bytes[7];
  char text[64];
  std::snprintf(text, sizeof(text), "%08X_%04X_%04x_%02X%02X_%02X%02X%02X%02X%02X%02X", data1,
                data2, data3, bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13],
                bytes[14], bytes[15]);
  return text;
}

}  // namespace utility::usystem
