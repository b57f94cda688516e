/*
 * Runs the two programs the installer copies out. Each first appends its start to a record file in
 * its own folder, or in $KV_DEMO_RECORD. The player may then spawn a sleep child, stays up, and
 * finally terminates and reaps that child. The console passes its folder and arguments on to
 * runConsoleCommand.
 */
#include "stand_in.h"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "demo_console.h"
#include "demo_record.h"

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace demo_product {

namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // "/opt/emu/app" gives "/opt/emu/"; a bare name gives "./".
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

long envMilliseconds(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr)
    return 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // "250" gives 250, while "abc", "-5", "0" and "12ms" all give 0.
  return end != text && *end == '\0' && value > 0 ? value : 0;
}

void sleepMilliseconds(long ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

int runPlayerStandIn(const std::string& self, const std::vector<std::string>& args) {
  const long stayMs = envMilliseconds("KV_DEMO_PLAYER_MS");
  const char* wantChild = std::getenv("KV_DEMO_PLAYER_CHILD");
  pid_t child = -1;
  if (wantChild != nullptr && std::string(wantChild) == "1") {
    // Whole seconds plus one, so the child outlives the stay, e.g. 2500 ms gives "3".
    std::string seconds = std::to_string(stayMs / 1000 + 1);
    char* childArgs[] = {const_cast<char*>("sleep"), seconds.data(), nullptr};
    if (posix_spawn(&child, "/bin/sleep", nullptr, nullptr, childArgs, environ) != 0)
      child = -1;
  }
  appendRecord(recordPath(folderOf(self) + "qxplayer.exe_started.txt"), "qxplayer.exe", args,
               child > 0 ? "child=" + std::to_string(child) : "");
  sleepMilliseconds(stayMs);
  if (child > 0) {
    // The child is ended and then reaped, retrying waitpid when a signal interrupts it.
    kill(child, SIGTERM);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return 0;
}

int runConsoleStandIn(const std::string& self, const std::vector<std::string>& args) {
  if (!appendRecord(recordPath(folderOf(self) + "qxconsole.exe_started.txt"), "qxconsole.exe",
                    args))
    return 1;
  return runConsoleCommand(folderOf(self), args);
}

}  // namespace demo_product
