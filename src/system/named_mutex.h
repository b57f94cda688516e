// NamedMutex: a name that one process at a time can hold, for the single-instance check.
//
// The name is a socket file "kv-mutex-<name>" in the user's private runtime folder
// (system/runtime_folder.h), held with an exclusive lock on the lock file beside it: no other
// user can reach the folder, so nobody else can take the name first, and the kernel drops the
// lock the moment the holding process ends, however it ends, so a dead holder never blocks the
// next start. There is no lock or unlock call: holding the name is the ownership. Not
// thread-safe; the object may be moved between threads.
#ifndef SYSTEM_NAMED_MUTEX_H_
#define SYSTEM_NAMED_MUTEX_H_

#include <memory>
#include <string>

namespace utility::usystem {

class NamedMutex {
 public:
  // A handle to a name another process (or another handle) holds.
  NamedMutex() = default;
  // Takes over a held name: the lock's descriptor, the socket bound to `socketPath`; the
  // file is removed before the lock is let go.
  NamedMutex(int lockFd, int socketFd, std::string socketPath);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // True when this process holds the name (until this object is destroyed).
  bool ownsName() const { return lockFd_ >= 0; }
  // True when the name was already held when this handle was made.
  bool alreadyExisted() const { return lockFd_ < 0; }

 private:
  int lockFd_ = -1;
  int socketFd_ = -1;
  std::string socketPath_;
};

// Makes the mutex `name` (UTF-8 without '/', at most 80 bytes). When the name is free this
// process takes it. When another process (or another handle here) holds it: with `failIfExists`
// the result is null; without it the result is a handle that does not hold the name
// (alreadyExisted()), the counterpart of receiving the existing mutex. `initialOwner` is
// accepted for callers that pass it; a name is always held by the process that made it first.
// Null on every failure, which is logged: among them a runtime folder that is refused or a path
// too long for a socket address.
std::unique_ptr<NamedMutex> createNamedMutex(const std::string& name,
                                             bool initialOwner,
                                             bool failIfExists);

}  // namespace utility::usystem

#endif  // SYSTEM_NAMED_MUTEX_H_
