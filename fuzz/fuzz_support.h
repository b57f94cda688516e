// Shared by the fuzz targets: a log hook that formats every message (so format faults show) and
// drops it, and a private scratch file for parsers that read from a path.
#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "log/log.h"

namespace fuzz_support {

// Installs the hook once; every message is formatted and read to its end, then dropped.
inline void logToNowhere() {
  common::setLogHook([](const char* function, int, const char* message) {
    volatile std::size_t sink = std::strlen(function) + std::strlen(message);
    (void)sink;
  });
}

inline std::string_view bytes(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A file of this process under the temporary folder (tmpfs where there is one), removed at exit.
// One per target is enough: libFuzzer runs inputs one after another.
class ScratchFile {
 public:
  explicit ScratchFile(const char* stem) {
    const char* tmp = getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-fuzz-" + stem + "-" +
            std::to_string(getpid());
  }
  ~ScratchFile() { unlink(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Replaces the file's content; false when it could not be written whole.
  bool write(std::string_view content) const {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
      return false;
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
    return done == content.size();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace fuzz_support

#endif  // FUZZ_FUZZ_SUPPORT_H_
