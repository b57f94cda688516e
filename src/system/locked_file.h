// Read-modify-write of a small file shared between processes.
//
// Writers hold an exclusive flock on the file itself for the whole edit and publish the new
// content by renaming a fully written, fsynced temporary file (same folder) over the old one.
// So readers need no lock and always see either the old or the new file, never a half-written
// one, and two writers (threads or processes) editing the same file are serialised: neither
// loses the other's change. A writer that waited for the lock while another replaced the file
// notices the replacement and locks the new file instead.
#ifndef SYSTEM_LOCKED_FILE_H_
#define SYSTEM_LOCKED_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace utility {

// The content of a file read in one piece. `error` is 0 on success, else an errno value:
// ENOENT when the file is missing, EFBIG when it holds more than the bound, EINVAL when the
// path is not a regular file (a FIFO or device is never opened for a blocking read).
struct FileContent {
  int error = 0;
  std::string content;
};

// Reads at most `maxBytes`; a longer file is refused whole (EFBIG), never cut.
FileContent readFileBounded(const std::string& path, std::size_t maxBytes);

// An exclusively locked file, unlocked when the object is destroyed. One owner at a time.
class LockedFile {
 public:
  enum class Missing { kCreate, kFail };

  // Opens `path` for writing and waits for the exclusive lock. With kCreate a missing file is
  // created empty with `mode` (reduced by the umask); its folder never is. On failure returns
  // nothing and sets `error` to the errno value (ENOENT for a missing file or folder).
  static std::optional<LockedFile> lock(const std::string& path,
                                        Missing missing,
                                        mode_t mode,
                                        int& error);

  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile();

  // The current content, bounded like readFileBounded. Returns 0 or an errno value.
  int read(std::size_t maxBytes, std::string& content) const;
  // Atomically replaces the file with `content`, keeping its permission bits. Returns 0 or an
  // errno value; on failure the old content stays in place.
  int replace(const std::string& content) const;

 private:
  LockedFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  void close();

  std::string path_;
  int fd_ = -1;
};

}  // namespace utility

#endif  // SYSTEM_LOCKED_FILE_H_
