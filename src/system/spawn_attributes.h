// What every program this installer starts shares: a clean signal state in the child, whatever
// this process blocks or ignores, and a child that is reaped even when nobody waits for it.
#ifndef SYSTEM_SPAWN_ATTRIBUTES_H_
#define SYSTEM_SPAWN_ATTRIBUTES_H_

#include <spawn.h>
#include <sys/types.h>

namespace utility {

// posix_spawn attributes: empty signal mask, every signal at its default action, and with
// kNewSession a session of its own (closing our terminal does not end the child).
class SpawnAttributes {
 public:
  enum class Session { kInherit, kNew };

  explicit SpawnAttributes(Session session = Session::kInherit);
  ~SpawnAttributes();
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Reaps `pid` now when it has ended, else on a detached thread when it ends, so no zombie stays.
void reapLater(pid_t pid);

}  // namespace utility

#endif  // SYSTEM_SPAWN_ATTRIBUTES_H_
