// The background writer behind the log: lines are queued by any thread and written to the file
// by one thread of its own, so callers never wait for the disk.
#ifndef LOG_LOG_WRITER_H_
#define LOG_LOG_WRITER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace common {

class LogWriter {
 public:
  struct Options {
    // Pending bytes at which the writer wakes early and new lines start to be refused.
    size_t threshold = 10240;
    // A file that reaches `cutAt` bytes is cut down to its last `keep` bytes.
    uint64_t cutAt = 52428800;
    uint64_t keep = 2097152;
    std::chrono::milliseconds wakeInterval{500};
  };

  // Starts the writer thread, which opens `path` (see openFile for the old UTF-16 logs).
  explicit LogWriter(std::string path);
  LogWriter(std::string path, Options options);
  // Writes what is pending and joins the thread. The process-wide writer is never destroyed;
  // tests and tools that own a writer rely on this.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Queues one complete line. Any thread; one short lock, no I/O. Returns false when the line
  // was dropped because more than `threshold` bytes are already waiting.
  bool append(std::string_view line);

  // Waits until every line appended before the call is written, at most `bound`.
  bool flush(std::chrono::milliseconds bound);

  // The file actually written, known once the writer thread opened it (empty before).
  std::string filePath() const;

 private:
  void threadMain();
  void openFile();
  void writeBatch(const std::string& batch);

  const std::string requestedPath_;
  const Options options_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the writer waits on it
  std::condition_variable written_;  // flush() waits on it
  bool stopRequested_ = false;
  bool flushRequested_ = false;
  std::string pending_;
  uint64_t appendedLines_ = 0;
  uint64_t writtenLines_ = 0;
  std::string filePath_;

  int fd_ = -1;  // only the writer thread touches it
  std::thread thread_;
};

}  // namespace common

#endif  // LOG_LOG_WRITER_H_
