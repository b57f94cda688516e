/*
 * Implements FileHandle over one POSIX descriptor. Every open goes through openWith, which first
 * closes what the object held, adds O_CLOEXEC and records the size. Moves hand the descriptor over
 * and leave the source closed.
 */
#include "system/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

FileHandle::~FileHandle() {
  close();
}

// The moved-from object ends with fd -1 and size 0, so its destructor closes nothing.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this check, a self-move would close the descriptor it then keeps.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool FileHandle::openForRead(const std::string& path) {
  if (!openWith(path, O_RDONLY))
    return false;
  struct stat st;
  int error = 0;
  if (::fstat(fd_, &st) != 0)
    error = errno;
  else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  // The error is saved before close(), which may change errno. The caller then sees fstat's error
  // or EISDIR.
  if (error != 0) {
    close();
    errno = error;
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool FileHandle::openForReadWrite(const std::string& path, IfMissing ifMissing) {
  return openWith(path, O_RDWR | (ifMissing == IfMissing::kCreate ? O_CREAT : 0));
}

bool FileHandle::create(const std::string& path) {
  return openWith(path, O_RDWR | O_CREAT | O_TRUNC);
}

size_t FileHandle::read(void* buffer, size_t size) {
  if (fd_ < 0 || size == 0)
    return 0;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0)
      return static_cast<size_t>(got);
    // Only EINTR is retried; any other error returns 0, like end of file.
    if (errno != EINTR)
      return 0;
  }
}

bool FileHandle::write(const void* data, size_t size) {
  if (fd_ < 0)
    return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd_, bytes, size);
    if (put < 0 && errno == EINTR)
      continue;
    // A write of 0 bytes counts as failure, so the loop cannot spin forever.
    if (put <= 0)
      return false;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool FileHandle::seekToEnd() {
  return fd_ >= 0 && ::lseek(fd_, 0, SEEK_END) != static_cast<off_t>(-1);
}

void FileHandle::close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool FileHandle::openWith(const std::string& path, int flags) {
  close();
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  fd_ = fd;
  struct stat st;
  // With O_TRUNC, size_ stays at the 0 that close() set. A failed fstat also leaves 0, yet the
  // open still succeeds.
  if (!(flags & O_TRUNC) && ::fstat(fd_, &st) == 0)
    size_ = static_cast<uint64_t>(st.st_size);
  return true;
}
