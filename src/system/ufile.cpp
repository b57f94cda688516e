#include "system/ufile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "system/dir_ptr.h"

#include "log/log.h"

namespace utility::ufile {
namespace {

constexpr char kRemoveDirLogName[] = "utility::ufile::removeDir";

// Closes the descriptor it holds; file-local because only the copy fallback needs it.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() { reset(); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  // Closes now; returns the close error (0 when fine), which matters after writing.
  int reset() {
    int error = 0;
    if (fd_ >= 0 && ::close(fd_) != 0)
      error = errno;
    fd_ = -1;
    return error;
  }

 private:
  int fd_;
};

// Closes a DIR stream it holds.
bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The mode a folder this program creates gets: the user's own configuration (the log with the
// device id, state files, log copies) is private to the user; anything else is for all to read.
mode_t folderMode(const std::string& folder, const std::string& privateRoot) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  const bool isPrivate = !privateRoot.empty() &&
                         path.compare(0, privateRoot.size(), privateRoot) == 0 &&
                         (path.size() == privateRoot.size() || path[privateRoot.size()] == '/');
  return isPrivate ? 0700 : 0755;
}

// Creates `path` and its missing parents; sets `error` (errno) on failure.
bool makeDirs(const std::string& path, const std::string& privateRoot, int& error) {
  const mode_t mode = folderMode(path, privateRoot);
  if (::mkdir(path.c_str(), mode) == 0)
    return true;
  if (errno == EEXIST) {
    if (isDirectory(path))
      return true;
    error = EEXIST;
    return false;
  }
  if (errno != ENOENT) {
    error = errno;
    return false;
  }
  std::string::size_type end = path.find_last_not_of('/');
  std::string::size_type slash =
      end == std::string::npos ? std::string::npos : path.find_last_of('/', end);
  if (slash == std::string::npos) {
    error = ENOENT;
    return false;
  }
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  if (!makeDirs(parent, privateRoot, error))
    return false;
  if (::mkdir(path.c_str(), mode) == 0)
    return true;
  if (errno == EEXIST && isDirectory(path))
    return true;  // made by someone else meanwhile
  error = errno;
  return false;
}

// rename(2) that, unless `replace`, refuses to overwrite an existing destination.
int renameEntry(const char* source, const char* destination, bool replace) {
  if (replace)
    return ::rename(source, destination) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0)
    return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS)
    return error;
  // The file system cannot rename without replacing: check first (a narrow race remains).
  struct stat st;
  if (::lstat(destination, &st) == 0)
    return EEXIST;
  return ::rename(source, destination) == 0 ? 0 : errno;
}

int copyContent(int from, int to) {
  bool useCopyRange = true;
  std::vector<char> buffer;
  for (;;) {
    if (useCopyRange) {
      const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
      if (copied > 0)
        continue;
      if (copied == 0)
        return 0;
      if (errno == EINTR)
        continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
        return errno;
      useCopyRange = false;  // nothing was copied yet by this call; go on with read/write
      buffer.resize(128 * 1024);
    }
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got == 0)
      return 0;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        return errno;
      if (put == 0)
        return EIO;
      done += put;
    }
  }
}

// The cross-file-system move: copy into a temporary file beside the destination, make it
// durable, put it in place, then delete the source. Returns 0 or an errno value.
int copyThenDelete(const std::string& source, const std::string& destination, bool replace) {
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0)
    return errno;
  if (!S_ISREG(st.st_mode))
    return EXDEV;  // folders and special files are not copied
  ScopedFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (from.get() < 0)
    return errno;
  std::string temp = destination + ".kvmove-XXXXXX";
  ScopedFd to(::mkostemp(temp.data(), O_CLOEXEC));
  if (to.get() < 0)
    return errno;
  int error = copyContent(from.get(), to.get());
  if (error == 0 && ::fchmod(to.get(), st.st_mode & 07777) != 0)
    error = errno;
  if (error == 0 && ::fsync(to.get()) != 0)
    error = errno;
  const int closeError = to.reset();
  if (error == 0)
    error = closeError;
  if (error == 0)
    error = renameEntry(temp.c_str(), destination.c_str(), replace);
  if (error != 0) {
    ::unlink(temp.c_str());
    return error;
  }
  // Like a copying move elsewhere: a source that cannot be deleted stays, the move succeeded.
  ::unlink(source.c_str());
  return 0;
}

std::string joinPath(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

// Empties the folder open as `dirFd` (owned by the caller) whose path is `path`. Works on
// descriptors so that no entry is looked up through a symlink.
void removeEntries(int dirFd, const std::string& path) {
  const int listFd = ::dup(dirFd);
  if (listFd < 0)
    return;
  // fdopendir takes over listFd on success only.
  DIR* opened = ::fdopendir(listFd);
  if (!opened) {
    ::close(listFd);
    return;
  }
  DirPtr dir(opened);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    names.push_back(name);
  }
  // Deleting after the listing keeps readdir away from a folder that changes under it.
  for (const std::string& name : names) {
    const std::string full = joinPath(path, name.c_str());
    struct stat st;
    const bool isFolder =
        ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    if (isFolder) {
      ScopedFd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() >= 0)
        removeEntries(sub.get(), full);
      if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
        KV_LOG_AS(kRemoveDirLogName, "RemoveDirectory error = %d", errno);
      continue;
    }
    if (::unlinkat(dirFd, name.c_str(), 0) != 0)
      KV_LOG_AS(kRemoveDirLogName, "DeleteFile fileName = %s error = %d", full.c_str(), errno);
  }
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

}  // namespace

bool fileExists(const std::string& path) {
  return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

bool makeDir(const std::string& path) {
  int error = ENOENT;
  if (!path.empty() && makeDirs(path, getAppDataPath(), error))
    return true;
  KV_LOG("make dir failed! error = %d.", error);
  return false;
}

bool moveFile(const std::string& source, const std::string& destination, unsigned flags) {
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  int error = renameEntry(source.c_str(), destination.c_str(), replace);
  if (error == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) != 0)
    error = copyThenDelete(source, destination, replace);
  if (error == 0)
    return true;
  KV_LOG("move file from [ %s ] to [ %s ] flag = %d failed! error = %d.", source.c_str(),
         destination.c_str(), static_cast<int>(flags), error);
  return false;
}

bool removeFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0)
    return true;
  KV_LOG("removeFile file from [ %s ] error = %d.", path.c_str(), errno);
  return false;
}

bool removeDir(const std::string& folder) {
  // A trailing '/' would make the kernel follow a symlink named as the folder.
  const std::string path = withoutTrailingSlashes(folder);
  {
    ScopedFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() >= 0)
      removeEntries(dir.get(), path);
  }
  if (::rmdir(path.c_str()) == 0)
    return true;
  KV_LOG("RemoveDirectory error = %d", errno);
  return false;
}

std::string homeFolder() {
  const char* home = ::getenv("HOME");
  if (home && home[0] == '/')
    return withoutTrailingSlashes(home);
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return withoutTrailingSlashes(found->pw_dir);
  return std::string();
}

std::string getModuleDir() {
  std::vector<char> buffer(4096);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      return std::string();
    if (static_cast<size_t>(length) < buffer.size())
      return getParentDir(std::string(buffer.data(), static_cast<size_t>(length)));
    buffer.resize(buffer.size() * 4);
  }
  return std::string();
}

std::string getAppDataPath() {
  const char* config = ::getenv("XDG_CONFIG_HOME");
  // Relative values are invalid for this variable and are ignored, as the desktop does.
  if (config && config[0] == '/')
    return withoutTrailingSlashes(config);
  const std::string home = homeFolder();
  if (home.empty())
    return std::string();
  return home == "/" ? "/.config" : home + "/.config";
}

std::string getCacheFolder() {
  const char* cache = ::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/')
    return withoutTrailingSlashes(cache);
  const std::string home = homeFolder();
  if (home.empty())
    return std::string();
  return home == "/" ? "/.cache" : home + "/.cache";
}

std::string getAppDataDir() {
  std::string path = getAppDataPath();
  if (path.empty())
    return path;
  if (path.back() != '/')
    path += '/';
  return path;
}

std::string getParentDir(const std::string& path) {
  if (path.size() <= 1)
    return std::string();
  std::string trimmed = path;
  if (trimmed.back() == '/' || trimmed.back() == '\\')
    trimmed.pop_back();
  std::string::size_type separator = trimmed.find_last_of('/');
  if (separator == std::string::npos)
    separator = trimmed.find_last_of('\\');
  if (separator == std::string::npos)
    return std::string();
  return trimmed.substr(0, separator + 1);
}

}  // namespace utility::ufile
