// The user's private runtime folder, where the named mutexes and the message channel keep their
// socket files. Names there cannot be taken by another local user, unlike addresses in the
// abstract socket namespace, which any process may bind first.
//
// The folder is $XDG_RUNTIME_DIR when set (the login session makes it), else "kv-runtime" in the
// user's cache folder ($XDG_CACHE_HOME, else ~/.cache), created 0700 on first use with the cache
// folder if that is missing. Never a known name in a shared folder such as /tmp, where another
// user could take the name first: the cache folder must be this user's and writable by nobody
// else. Either way the runtime folder must be a real folder (not a symbolic link) owned by this
// user with no access for group or others, and short enough to leave kRuntimeSocketNameRoom bytes
// of a socket address for a file name; anything else is refused rather than repaired, since a
// folder someone else prepared cannot be trusted.
//
// Threads: any thread; every call looks at the folder again (nothing is cached).
#ifndef SYSTEM_RUNTIME_FOLDER_H_
#define SYSTEM_RUNTIME_FOLDER_H_

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <string>

#include "system/text_translator.h"

namespace utility::usystem {

// Bytes of a socket address (107 in all) the runtime folder leaves for a socket file name: the
// longest the program uses is "kv-mutex-" with a 38-character instance name.
inline constexpr std::size_t kRuntimeSocketNameRoom = 47;

// The runtime folder, ending with '/', from this process's environment. Empty when it is
// refused or cannot be made; `error` then holds one line naming the folder and the reason.
std::string privateRuntimeFolder(std::string& error);
// The same with the reason also in the run's language, for a user to read.
std::string privateRuntimeFolder(UserText& reason);

// The same with the environment given: `runtimeDir` stands for $XDG_RUNTIME_DIR (null or empty:
// unset) and `cacheDir` for the user's cache folder (empty: no home known).
std::string privateRuntimeFolder(const char* runtimeDir,
                                 const std::string& cacheDir,
                                 UserText& reason);

// The address of the socket file `fileName` in the runtime folder. False, with `error`, when
// the folder is refused or the path does not fit in a socket address (107 bytes).
bool runtimeSocketAddress(const std::string& fileName,
                          sockaddr_un* address,
                          socklen_t* length,
                          std::string& error);

enum class SocketClaim { kClaimed, kHeldByAnother, kFailed };

// Binds `socketFd` to the socket file `fileName` in the runtime folder, holding the name with an
// exclusive lock on "<fileName>.lock" beside it. The kernel drops the lock when its holder ends,
// however it ends, so a file left by a dead holder is replaced and never blocks the next one.
// On kClaimed: `*lockFd` is the lock (close-on-exec; the name is held until it is closed, and
// the holder should remove `*path` just before), `*path` the socket file, mode 0600.
// kHeldByAnother when another holder has the lock (another process, or another handle of this
// one); kFailed with `error` for everything else. The lock file stays in place.
SocketClaim claimRuntimeSocket(int socketFd,
                               const std::string& fileName,
                               int* lockFd,
                               std::string* path,
                               std::string& error);

}  // namespace utility::usystem

#endif  // SYSTEM_RUNTIME_FOLDER_H_
