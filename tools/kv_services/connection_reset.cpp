#include "connection_reset.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "system/dir_ptr.h"

namespace kv_services {
namespace {

constexpr auto kDrainBound = std::chrono::seconds(2);

bool addressOf(const sockaddr_storage& sa, std::string& addr, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&sa);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    port = ntohs(in->sin_port);
  } else if (sa.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
    port = ntohs(in6->sin6_port);
  } else {
    return false;
  }
  addr = text;
  return true;
}

// The local and remote ports on loopback name one TCP connection, so a walk over our own
// descriptors finds the one the library accepted for this request.
int findSocket(const ConnectionId& id) {
  const utility::DirPtr dir(opendir("/proc/self/fd"));
  if (!dir)
    return -1;
  while (dirent* entry = readdir(dir.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0')
      continue;
    struct stat st;
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
      continue;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t local_len = sizeof(local);
    socklen_t peer_len = sizeof(peer);
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
      continue;
    std::string local_addr, peer_addr;
    int local_port = -1, peer_port = -1;
    if (addressOf(local, local_addr, local_port) && addressOf(peer, peer_addr, peer_port) &&
        local_port == id.local_port && peer_port == id.remote_port && peer_addr == id.remote_addr)
      return static_cast<int>(fd);
  }
  return -1;
}

}  // namespace

bool resetConnection(const ConnectionId& id) {
  const int fd = findSocket(id);
  if (fd < 0)
    return false;
  // Let the bytes already written reach the peer, so "reset after N bytes" means N arrived.
  const auto deadline = std::chrono::steady_clock::now() + kDrainBound;
  int unsent = 0;
  while (ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Connecting to AF_UNSPEC disconnects a TCP socket abortively (RST) without closing the
  // descriptor, which the library still owns.
  sockaddr unspec{};
  unspec.sa_family = AF_UNSPEC;
  return connect(fd, &unspec, sizeof(unspec)) == 0;
}

}  // namespace kv_services
