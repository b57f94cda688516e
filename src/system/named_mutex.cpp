#include "system/named_mutex.h"

#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/log.h"

namespace utility::usystem {
namespace {

constexpr size_t kMaxNameBytes = 80;

}  // namespace

NamedMutex::NamedMutex(int fd) : fd_(fd) {}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0)
    ::close(fd_);
}

std::unique_ptr<NamedMutex> createNamedMutex(const std::string& name,
                                             bool initialOwner,
                                             bool failIfExists) {
  (void)initialOwner;
  if (name.empty() || name.size() > kMaxNameBytes || name.find('\0') != std::string::npos) {
    KV_LOG("mutex name is not usable: %s", name.c_str());
    return nullptr;
  }
  // Never listening: nobody can connect or send, the address only marks the holder.
  // Abstract addresses start with a zero byte and have no terminator; the length counts.
  const std::string socketName =
      std::string(1, '\0') + "kv-mutex-" + std::to_string(::getuid()) + "-" + name;
  sockaddr_un address;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketName.data(), socketName.size());
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketName.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    KV_LOG("create mutex %s failed! error = %d.", name.c_str(), errno);
    return nullptr;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
    return std::make_unique<NamedMutex>(fd);
  const int error = errno;
  ::close(fd);
  if (error == EADDRINUSE) {
    if (failIfExists)
      return nullptr;
    return std::make_unique<NamedMutex>(-1);
  }
  KV_LOG("create mutex %s failed! error = %d.", name.c_str(), error);
  return nullptr;
}

}  // namespace utility::usystem
