// NamedMutex: a name that one process at a time can hold, for the single-instance check.
//
// The name is a bound Unix socket in the abstract namespace, "kv-mutex-<uid>-<name>", so it
// is scoped to the user and the kernel frees it the moment the holding process ends, however
// it ends. There is no lock or unlock: holding the name is the ownership. Not thread-safe;
// the object may be moved between threads.
#ifndef SYSTEM_NAMED_MUTEX_H_
#define SYSTEM_NAMED_MUTEX_H_

#include <memory>
#include <string>

namespace utility::usystem {

class NamedMutex {
 public:
  // Takes over `fd`, the bound socket, or -1 for a handle to a name another process holds.
  explicit NamedMutex(int fd);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // True when this process holds the name (until this object is destroyed).
  bool ownsName() const { return fd_ >= 0; }
  // True when the name was already held when this handle was made.
  bool alreadyExisted() const { return fd_ < 0; }

 private:
  int fd_;
};

// Makes the mutex `name` (UTF-8, at most 80 bytes). When the name is free this process takes
// it. When another process (or another handle here) holds it: with `failIfExists` the result
// is null; without it the result is a handle that does not hold the name (alreadyExisted()),
// the counterpart of receiving the existing mutex. `initialOwner` is accepted for callers that
// pass it; a name is always held by the process that made it first. Null on every failure,
// which is logged.
std::unique_ptr<NamedMutex> createNamedMutex(const std::string& name,
                                             bool initialOwner,
                                             bool failIfExists);

}  // namespace utility::usystem

#endif  // SYSTEM_NAMED_MUTEX_H_
