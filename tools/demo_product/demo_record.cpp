/*
 * Builds one tab-separated line per start in memory and then appends it to the file chosen by
 * recordPath, which is either $KV_DEMO_RECORD or the caller's fallback.
 */
#include "demo_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace demo_product {

std::string recordPath(const std::string& fallback) {
  const char* named = std::getenv("KV_DEMO_RECORD");
  return named != nullptr && *named != '\0' ? named : fallback;
}

bool appendRecord(const std::string& path,
                  const std::string& role,
                  const std::vector<std::string>& args,
                  const std::string& extra) {
  std::string line =
      role + "\tuid=" + std::to_string(getuid()) + "\tpid=" + std::to_string(getpid());
  if (!extra.empty())
    line += "\t" + extra;
  for (const std::string& arg : args)
    line += "\t" + arg;
  line += "\n";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // errno is saved before close, which may change it, so the message reports why the open or the
  // write failed.
  int error = errno;
  if (fd >= 0)
    close(fd);
  if (!ok)
    std::fprintf(stderr, "%s: cannot record to %s: %s\n", role.c_str(), path.c_str(),
                 std::strerror(error));
  return ok;
}

}  // namespace demo_product
