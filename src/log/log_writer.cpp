#include "log/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace common {
namespace {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool startsWithUtf16Mark(int fd) {
  unsigned char head[2] = {0, 0};
  return ::pread(fd, head, 2, 0) == 2 && head[0] == 0xFF && head[1] == 0xFE;
}

// The log holds the device id: it is the user's alone, also when an older run made it readable.
constexpr mode_t kLogFileMode = 0600;

int openForAppend(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, kLogFileMode);
  if (fd >= 0)
    ::fchmod(fd, kLogFileMode);  // may fail for a file of someone else's; it is still written
  return fd;
}

}  // namespace

LogWriter::LogWriter(std::string path) : LogWriter(std::move(path), Options()) {}

LogWriter::LogWriter(std::string path, Options options)
    : requestedPath_(std::move(path)), options_(options) {
  thread_ = std::thread(&LogWriter::threadMain, this);
}

LogWriter::~LogWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable())
    thread_.join();
  if (fd_ >= 0)
    ::close(fd_);
}

bool LogWriter::append(std::string_view line) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.size() > options_.threshold)
      return false;
    pending_.append(line);
    ++appendedLines_;
    wake = pending_.size() >= options_.threshold;
  }
  if (wake)
    wake_.notify_one();
  return true;
}

bool LogWriter::flush(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t target = appendedLines_;
  flushRequested_ = true;
  wake_.notify_one();
  return written_.wait_for(lock, bound, [&] { return writtenLines_ >= target; });
}

std::string LogWriter::filePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return filePath_;
}

void LogWriter::openFile() {
  std::string path = requestedPath_;
  int fd = openForAppend(path);
  if (fd >= 0 && startsWithUtf16Mark(fd)) {
    // A log of the older UTF-16 format: start it afresh rather than mix encodings. If it
    // cannot be emptied, write beside it instead.
    ::close(fd);
    // Read and write like any log: cutting it at its limit reads its tail back.
    fd = ::open(path.c_str(), O_RDWR | O_TRUNC | O_APPEND | O_CLOEXEC);
    bool stillMarked = true;
    if (fd >= 0) {
      int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      stillMarked = probe < 0 || startsWithUtf16Mark(probe);
      if (probe >= 0)
        ::close(probe);
    }
    if (stillMarked) {
      if (fd >= 0)
        ::close(fd);
      path += ".log";
      fd = openForAppend(path);
    }
  }
  fd_ = fd;
  std::lock_guard<std::mutex> lock(mutex_);
  filePath_ = path;
}

void LogWriter::writeBatch(const std::string& batch) {
  // Open failures and write failures are silent: the log is the only place to report them.
  if (fd_ < 0 || !writeAll(fd_, batch.data(), batch.size()))
    return;
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0 || static_cast<uint64_t>(end) < options_.cutAt)
    return;
  const uint64_t keep = std::min<uint64_t>(options_.keep, static_cast<uint64_t>(end));
  std::vector<char> tail(keep);
  ssize_t got = ::pread(fd_, tail.data(), keep, end - static_cast<off_t>(keep));
  if (got < 0)
    return;
  if (::ftruncate(fd_, 0) != 0)
    return;
  writeAll(fd_, tail.data(), static_cast<size_t>(got));
}

void LogWriter::threadMain() {
  openFile();
  std::string batch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, options_.wakeInterval, [&] {
      return stopRequested_ || flushRequested_ || pending_.size() >= options_.threshold;
    });
    flushRequested_ = false;
    if (!pending_.empty()) {
      // Swap the backlog out and write it without the lock, so loggers never wait on disk.
      batch.clear();
      std::swap(batch, pending_);
      const uint64_t upTo = appendedLines_;
      lock.unlock();
      writeBatch(batch);
      lock.lock();
      writtenLines_ = upTo;
    } else {
      writtenLines_ = appendedLines_;
    }
    written_.notify_all();
    if (stopRequested_ && pending_.empty())
      break;
  }
}

}  // namespace common
