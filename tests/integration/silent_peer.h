// A loopback peer that accepts every connection and never answers, never reads and never closes:
// a storage or API host that hangs. What it accepted stays open until the object goes.
#ifndef TESTS_INTEGRATION_SILENT_PEER_H_
#define TESTS_INTEGRATION_SILENT_PEER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class SilentPeer {
 public:
  SilentPeer() {
    // The zero-filled address leaves the port at 0, so bind takes any free loopback port and
    // getsockname reads back the one chosen. On any failure the constructor returns with port_
    // still 0: ok() is false, no acceptor runs, and the destructor closes the listener only if the
    // socket was made.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    // Started only once port_ is set, so no thread runs for a failed listener.
    acceptor_ = std::thread([this] { acceptUntilStopped(); });
  }
  ~SilentPeer() {
    // The acceptor sees the flag within one 50 ms poll; accepted descriptors are closed only after
    // the join, when no other thread touches the vector.
    stop_.store(true);
    if (acceptor_.joinable())
      acceptor_.join();
    for (int fd : accepted_)
      ::close(fd);
    if (listener_ >= 0)
      ::close(listener_);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  bool ok() const { return port_ != 0; }
  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path = std::string()) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Connections accepted so far.
  size_t accepted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_.size();
  }

 private:
  void acceptUntilStopped() {
    while (!stop_.load()) {
      pollfd ready{listener_, POLLIN, 0};
      // A timeout or error just loops, so stop_ is rechecked at least every 50 ms.
      if (::poll(&ready, 1, 50) <= 0)
        continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Kept but never read or written, so each connection stays open and silent until the
        // destructor.
        accepted_.push_back(fd);
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int> accepted_;
  std::thread acceptor_;
};

}  // namespace testing_support

#endif  // TESTS_INTEGRATION_SILENT_PEER_H_
