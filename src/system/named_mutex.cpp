/*
 * Checks the mutex name, opens a Unix stream socket and passes it to claimRuntimeSocket under
 * "kv-mutex-<name>", then maps the three claim outcomes to a handle that holds the name, a handle
 * that does not, or null. A holding NamedMutex owns the lock descriptor, the socket and its path,
 * and its destructor unlinks the path before closing the lock.
 */
#include "system/named_mutex.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

#include "log/log.h"
#include "system/runtime_folder.h"

namespace utility::usystem {
namespace {

constexpr size_t kMaxNameBytes = 80;

}  // namespace

NamedMutex::NamedMutex(int lockFd, int socketFd, std::string socketPath)
    : lockFd_(lockFd), socketFd_(socketFd), socketPath_(std::move(socketPath)) {}

NamedMutex::~NamedMutex() {
  // Removed while the lock still guards it, so the file never vanishes under the next holder.
  if (!socketPath_.empty())
    ::unlink(socketPath_.c_str());
  if (socketFd_ >= 0)
    ::close(socketFd_);
  if (lockFd_ >= 0)
    ::close(lockFd_);
}

std::unique_ptr<NamedMutex> createNamedMutex(const std::string& name,
                                             bool initialOwner,
                                             bool failIfExists) {
  (void)initialOwner;
  // A '/' would reach outside the runtime folder and a NUL would cut the C string;
  // std::string("/\0", 2) builds a two-character set because a plain literal would stop at the
  // NUL.
  if (name.empty() || name.size() > kMaxNameBytes ||
      name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
    KV_LOG("mutex name is not usable: %s", name.c_str());
    return nullptr;
  }
  // Never listening: nobody can connect, the bound file only shows the holder.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    KV_LOG("create mutex %s failed! error = %d.", name.c_str(), errno);
    return nullptr;
  }
  int lockFd = -1;
  std::string path;
  std::string error;
  switch (claimRuntimeSocket(fd, "kv-mutex-" + name, &lockFd, &path, error)) {
    case SocketClaim::kClaimed:
      // The lock descriptor and the socket now belong to the object, so neither is closed here.
      return std::make_unique<NamedMutex>(lockFd, fd, std::move(path));
    case SocketClaim::kHeldByAnother:
      ::close(fd);
      if (failIfExists)
        return nullptr;
      // The default handle keeps lockFd_ at -1, so ownsName() is false and alreadyExisted() is
      // true.
      return std::make_unique<NamedMutex>();
    case SocketClaim::kFailed:
      break;
  }
  ::close(fd);
  // Only kFailed reaches this point; the error text comes from claimRuntimeSocket.
  KV_LOG("create mutex %s failed! %s", name.c_str(), error.c_str());
  return nullptr;
}

}  // namespace utility::usystem
