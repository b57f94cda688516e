#include "system/runtime_folder.h"

#include <fcntl.h>
#include <stddef.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "system/ufile.h"

namespace utility::usystem {
namespace {

// The fallback's name in the user's cache folder.
constexpr char kCacheFallbackName[] = "kv-runtime";
// The longest socket path an address holds, without its terminator.
constexpr std::size_t kMaxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

// Closes the descriptor it holds unless it was released.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string failure(const std::string& what, int error) {
  return what + ": " + englishErrorText(error);
}

// A refusal of the folder is a user's to read; the socket's own failures are only logged.
bool checkPrivate(const std::string& folder, UserText& reason) {
  const char* named = folder.c_str();
  struct stat link {};
  if (::lstat(folder.c_str(), &link) != 0) {
    reason =
        userText(N_("the runtime folder %s cannot be used: %s"), named, englishErrorText(errno));
    return false;
  }
  if (S_ISLNK(link.st_mode)) {
    reason = userText(N_("the runtime folder %s is a symbolic link"), named);
    return false;
  }
  if (!S_ISDIR(link.st_mode)) {
    reason = userText(N_("the runtime folder %s is not a folder"), named);
    return false;
  }
  // Checked through a descriptor opened without following links, so the facts below belong to
  // the folder itself even if the name was replaced since lstat.
  ScopedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
    reason =
        userText(N_("the runtime folder %s cannot be used: %s"), named, englishErrorText(errno));
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    reason = userText(N_("the runtime folder %s is owned by another user (uid %u)"), named,
                      static_cast<unsigned>(info.st_uid));
    return false;
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    reason = userText(N_("the runtime folder %s is open to other users (mode %04o)"), named,
                      static_cast<unsigned>(info.st_mode & 07777));
    return false;
  }
  return true;
}

// Whoever may create or rename entries in the cache folder could take the fallback's name
// first, or swap it later: the folder must be this user's and closed to writes by anyone else.
// It is followed if it is a link: the user may keep the cache elsewhere.
bool checkCacheFolder(const std::string& cache, const std::string& folder, UserText& reason) {
  struct stat info {};
  int error = 0;
  if (::stat(cache.c_str(), &info) != 0)
    error = errno;
  else if (!S_ISDIR(info.st_mode))
    error = ENOTDIR;
  if (error != 0) {
    reason = userText(N_("the runtime folder %s cannot be made: %s"), folder.c_str(),
                      englishErrorText(error));
    return false;
  }
  // A group-writable cache is still private when its group is the user's own primary group
  // (desktops that give every user a group of their own and a umask of 002).
  const bool groupMayWrite = (info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid();
  if (info.st_uid != ::geteuid() || groupMayWrite || (info.st_mode & S_IWOTH) != 0) {
    reason = userText(N_("the cache folder %s, which holds the runtime folder, is not this user's "
                         "alone (owner uid %u, mode %04o)"),
                      cache.c_str(), static_cast<unsigned>(info.st_uid),
                      static_cast<unsigned>(info.st_mode & 07777));
    return false;
  }
  return true;
}

// "<cache>/kv-runtime", made 0700 with the cache folder when missing; empty with `reason` when
// the cache folder is unknown, cannot be made or is not private.
std::string makeCacheFallback(const std::string& cacheDir, UserText& reason) {
  if (cacheDir.empty() || cacheDir.front() != '/') {
    reason = userText(
        N_("no private runtime folder: XDG_RUNTIME_DIR is unset and no home folder is known"));
    return {};
  }
  const std::string cache = withoutTrailingSlashes(cacheDir);
  const std::string folder = (cache == "/" ? "" : cache) + "/" + kCacheFallbackName;
  if (g_mkdir_with_parents(cache.c_str(), 0700) != 0) {
    reason = userText(N_("the runtime folder %s cannot be made: %s"), folder.c_str(),
                      englishErrorText(errno));
    return {};
  }
  if (!checkCacheFolder(cache, folder, reason))
    return {};
  // An existing folder is only used after the same checks as $XDG_RUNTIME_DIR.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = userText(N_("the runtime folder %s cannot be made: %s"), folder.c_str(),
                      englishErrorText(errno));
    return {};
  }
  return folder;
}

}  // namespace

std::string privateRuntimeFolder(std::string& error) {
  UserText reason;
  std::string folder = privateRuntimeFolder(reason);
  error = reason.english;
  return folder;
}

std::string privateRuntimeFolder(UserText& reason) {
  return privateRuntimeFolder(std::getenv("XDG_RUNTIME_DIR"), utility::ufile::getCacheFolder(),
                              reason);
}

std::string privateRuntimeFolder(const char* runtimeDir,
                                 const std::string& cacheDir,
                                 UserText& reason) {
  reason = {};
  std::string folder;
  if (runtimeDir != nullptr && *runtimeDir != '\0') {
    folder = withoutTrailingSlashes(runtimeDir);
    if (folder.front() != '/') {
      reason = userText(N_("XDG_RUNTIME_DIR is not an absolute path: %s"), folder.c_str());
      return {};
    }
  } else {
    folder = makeCacheFallback(cacheDir, reason);
    if (folder.empty())
      return {};
  }
  if (!checkPrivate(folder, reason))
    return {};
  folder = folder == "/" ? folder : folder + "/";
  // Refused here, with a reason a user can act on, rather than at each socket later.
  if (folder.size() + kRuntimeSocketNameRoom > kMaxSocketPathBytes) {
    reason = userText(N_("the runtime folder %s is too long for socket addresses (%zu bytes, at "
                         "most %zu)"),
                      folder.c_str(), folder.size(), kMaxSocketPathBytes - kRuntimeSocketNameRoom);
    return {};
  }
  return folder;
}

bool runtimeSocketAddress(const std::string& fileName,
                          sockaddr_un* address,
                          socklen_t* length,
                          std::string& error) {
  if (fileName.empty() || fileName.find_first_of(std::string("/\0", 2)) != std::string::npos) {
    error = "not a usable socket file name: " + fileName;
    return false;
  }
  const std::string folder = privateRuntimeFolder(error);
  if (folder.empty())
    return false;
  const std::string path = folder + fileName;
  if (path.size() >= sizeof(address->sun_path)) {
    error = "the socket path " + path + " is too long (" + std::to_string(path.size()) +
            " bytes, at most " + std::to_string(sizeof(address->sun_path) - 1) + ")";
    return false;
  }
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

SocketClaim claimRuntimeSocket(int socketFd,
                               const std::string& fileName,
                               int* lockFd,
                               std::string* path,
                               std::string& error) {
  sockaddr_un address;
  socklen_t length = 0;
  if (!runtimeSocketAddress(fileName, &address, &length, error))
    return SocketClaim::kFailed;
  const std::string socketPath = address.sun_path;
  const std::string lockPath = socketPath + ".lock";
  ScopedFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) {
    error = failure("cannot open " + lockPath, errno);
    return SocketClaim::kFailed;
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return SocketClaim::kHeldByAnother;
    error = failure("cannot lock " + lockPath, errno);
    return SocketClaim::kFailed;
  }
  // Whatever file is there was left by a holder that has ended: nobody else can hold the lock.
  if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
    error = failure("cannot replace " + socketPath, errno);
    return SocketClaim::kFailed;
  }
  if (::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    error = failure("cannot bind " + socketPath, errno);
    return SocketClaim::kFailed;
  }
  // bind honours the umask; the folder keeps others out already, and so does the file itself.
  if (::chmod(socketPath.c_str(), 0600) != 0) {
    error = failure("cannot restrict " + socketPath, errno);
    ::unlink(socketPath.c_str());
    return SocketClaim::kFailed;
  }
  *lockFd = lock.release();
  *path = socketPath;
  return SocketClaim::kClaimed;
}

}  // namespace utility::usystem
