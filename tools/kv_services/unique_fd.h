// Owns a file descriptor and closes it.
#ifndef TOOLS_KV_SERVICES_UNIQUE_FD_H_
#define TOOLS_KV_SERVICES_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace kv_services {

// Owns one file descriptor, closing it on destruction or when another is move-assigned in; a move
// leaves the source at -1, and copying is deleted, so each descriptor is closed by at most one
// owner. A default-built or moved-from object holds -1, which valid() reports as false.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0)
      close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0)
        close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_UNIQUE_FD_H_
