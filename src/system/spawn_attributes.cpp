/*
 * Sets up posix_spawn attributes so each child starts with no blocked signals and every signal at
 * its default action, optionally in a session of its own, and reaps spawned children without
 * blocking the caller.
 */
#include "system/spawn_attributes.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace utility {

SpawnAttributes::SpawnAttributes(Session session) {
  posix_spawnattr_init(&attr_);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr_, &none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attr_, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (session == Session::kNew)
    flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr_, flags);
}

SpawnAttributes::~SpawnAttributes() {
  posix_spawnattr_destroy(&attr_);
}

void reapLater(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  // Zero means still running; only then does a detached thread wait, retrying when interrupted.
  if (done != 0)
    return;  // reaped now, or not our child
  std::thread([pid] {
    int ended = 0;
    while (::waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace utility
