#include "system/locked_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace utility {

namespace {

// Each retry means another writer replaced the file while we waited, so the bound is only a
// guard against a pathological storm of writers.
constexpr int kMaxLockAttempts = 1000;

constexpr std::size_t kFirstReadBytes = 4096;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int readAll(int fd, std::size_t maxBytes, std::string& content) {
  struct stat info {};
  if (fstat(fd, &info) != 0)
    return errno;
  if (!S_ISREG(info.st_mode))
    return EINVAL;
  if (static_cast<std::size_t>(info.st_size) > maxBytes)
    return EFBIG;
  // One byte past the bound tells a file that grew beyond it from one that ends there.
  const std::size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
  // Files of /proc and /sys report a size of 0 (or a page) whatever they hold: they are read
  // until the end, the buffer growing as needed.
  std::string data;
  data.resize(std::min(
      std::max<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, kFirstReadBytes), limit));
  std::size_t got = 0;
  // Reads from offset 0 so a locked descriptor can be read more than once.
  while (true) {
    if (got == data.size()) {
      if (data.size() > maxBytes)
        return EFBIG;  // the file grew while we read it
      data.resize(data.size() > limit / 2 ? limit : data.size() * 2);
    }
    const ssize_t n = pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes)
    return EFBIG;
  data.resize(got);
  content = std::move(data);
  return 0;
}

int writeAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

}  // namespace

FileContent readFileBounded(const std::string& path, std::size_t maxBytes) {
  FileContent result;
  // O_NONBLOCK: opening a FIFO must not hang; readAll refuses anything but a regular file.
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    result.error = errno;
    return result;
  }
  result.error = readAll(fd.get(), maxBytes, result.content);
  return result;
}

std::optional<LockedFile> LockedFile::lock(const std::string& path,
                                           Missing missing,
                                           mode_t mode,
                                           int& error) {
  const int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK | (missing == Missing::kCreate ? O_CREAT : 0);
  for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt) {
    Fd fd(open(path.c_str(), flags, mode));
    if (fd.get() < 0) {
      error = errno;
      return std::nullopt;
    }
    while (flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        error = errno;
        return std::nullopt;
      }
    }
    struct stat locked {};
    struct stat current {};
    if (fstat(fd.get(), &locked) != 0) {
      error = errno;
      return std::nullopt;
    }
    if (!S_ISREG(locked.st_mode)) {
      error = EINVAL;
      return std::nullopt;
    }
    if (stat(path.c_str(), &current) == 0 && current.st_dev == locked.st_dev &&
        current.st_ino == locked.st_ino) {
      return LockedFile(path, fd.release());
    }
    // Replaced (or removed) while we waited: the lock we hold is on a dead file.
  }
  error = EAGAIN;
  return std::nullopt;
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LockedFile::~LockedFile() {
  close();
}

void LockedFile::close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

int LockedFile::read(std::size_t maxBytes, std::string& content) const {
  return readAll(fd_, maxBytes, content);
}

int LockedFile::replace(const std::string& content) const {
  struct stat info {};
  if (fstat(fd_, &info) != 0)
    return errno;
  const std::size_t slash = path_.rfind('/');
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  const std::string folder = folderOf(path_);
  std::string temp = folder + "/." + name + ".XXXXXX";
  Fd out(mkostemp(temp.data(), O_CLOEXEC));
  if (out.get() < 0)
    return errno;
  int error = 0;
  if (fchmod(out.get(), info.st_mode & 07777) != 0)
    error = errno;
  if (error == 0)
    error = writeAll(out.get(), content);
  if (error == 0 && fsync(out.get()) != 0)
    error = errno;
  if (error == 0 && ::close(out.release()) != 0)
    error = errno;
  if (error == 0 && rename(temp.c_str(), path_.c_str()) != 0)
    error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    return error;
  }
  // Makes the rename itself durable; a failure here leaves the new content in place anyway.
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0)
    fsync(dir.get());
  return 0;
}

}  // namespace utility
