/*
 * Starts child programs with posix_spawnp and tracks them through ProcessHandle. create splits the
 * parameter string into arguments with buildArguments, takes childEnvironment as the environment
 * and spawns in a new session. It wraps the child id in a handle. execute builds on create and
 * waits; shell either finds a program to pass to create or hands the path to openUrl.
 * ProcessHandle keeps only pid_, which is -1 once the child has been waited for, closed or moved
 * away. wait prefers a pidfd with poll and falls back to polling waitpid on kernels without
 * pidfd_open.
 */
#include "system/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include <glib.h>

#include "log/log.h"
#include "system/child_environment.h"
#include "system/glib_ptr.h"
#include "system/spawn_arguments.h"
#include "system/spawn_attributes.h"
#include "system/usystem.h"

namespace utility::process {
namespace {

// Owns one descriptor and closes it on scope exit, so every early return in wait releases the
// pidfd. A negative value from a failed pidfd_open is skipped.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A signal death yields -1 rather than a code; a child ended by SIGKILL reports -1.
int exitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without pidfd (old kernels) the wait polls the child.
ProcessHandle::WaitResult pollWait(pid_t pid, unsigned timeoutMs, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    // With WNOHANG, 0 means the child still runs. A timeout of 0 checks once and returns kTimeout.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return ProcessHandle::WaitResult::kExited;
    if (done < 0 && errno != EINTR)
      return ProcessHandle::WaitResult::kFailed;
    // With kInfinite the deadline is computed but never checked, so the loop runs until exit or
    // failure.
    if (timeoutMs != kInfinite && std::chrono::steady_clock::now() >= deadline)
      return ProcessHandle::WaitResult::kTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Requires a regular file that the caller may execute; a directory with its x bit set is refused.
bool isProgramFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

ProcessHandle::~ProcessHandle() {
  close();
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : pid_(other.pid_) {
  // Leaves the source at -1, so its destructor and close do nothing.
  other.pid_ = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    // Releases the child this handle held before taking the other one.
    close();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

void ProcessHandle::close() {
  if (pid_ > 0)
    reapLater(pid_);
  // Reset on every path, so a second close or the destructor after close does nothing.
  pid_ = -1;
}

bool ProcessHandle::terminate(unsigned graceMs) {
  if (pid_ <= 0)
    return true;
  // Still a child of ours and not reaped: the id cannot belong to anyone else yet.
  const pid_t pid = pid_;
  const auto signal = [pid](int number) {
    // Signals the group whose id is the child's (create makes it a session leader). If that fails,
    // only the child itself is signalled.
    if (::kill(-pid, number) != 0)
      ::kill(pid, number);
  };
  int exitCode = 0;
  signal(SIGTERM);
  // Each wait may take up to graceMs, so terminate can block about twice graceMs. kExited also
  // spends the handle.
  if (wait(graceMs, exitCode) == WaitResult::kExited) {
    KV_LOG("process %d ended on SIGTERM", static_cast<int>(pid));
    return true;
  }
  signal(SIGKILL);
  const bool ended = wait(graceMs, exitCode) == WaitResult::kExited;
  KV_LOG("process %d %s on SIGKILL", static_cast<int>(pid), ended ? "ended" : "still there");
  return ended;
}

ProcessHandle::WaitResult ProcessHandle::wait(unsigned timeoutMs, int& exitCode) {
  if (pid_ <= 0) {
    errno = ECHILD;
    return WaitResult::kFailed;
  }
  int status = 0;
  WaitResult result;
  // A pidfd becomes readable when the child ends. ENOSYS selects the polling fallback; any other
  // error fails with errno from pidfd_open.
  const FdCloser pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (pidFd.get() < 0) {
    if (errno != ENOSYS)
      return WaitResult::kFailed;
    result = pollWait(pid_, timeoutMs, status);
  } else {
    pollfd entry{pidFd.get(), POLLIN, 0};
    // poll takes an int: kInfinite becomes -1 (no limit), and, for example, 3000000000 is clamped
    // to INT_MAX.
    const int pollMs = timeoutMs == kInfinite                       ? -1
                       : timeoutMs > static_cast<unsigned>(INT_MAX) ? INT_MAX
                                                                    : static_cast<int>(timeoutMs);
    int ready;
    do {
      ready = ::poll(&entry, 1, pollMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
      return WaitResult::kFailed;
    if (ready == 0)
      return WaitResult::kTimeout;
    pid_t done;
    do {
      // The pidfd reported the end, so this blocking waitpid returns without delay.
      done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    result = done == pid_ ? WaitResult::kExited : WaitResult::kFailed;
  }
  // Only an exit spends the handle; after kTimeout the child keeps running and pid_ is kept.
  if (result == WaitResult::kExited) {
    exitCode = exitCodeOf(status);
    pid_ = -1;
  }
  return result;
}

ProcessHandle create(const std::string& path,
                     const std::string& parameters,
                     bool show,
                     pid_t* pid) {
  KV_LOG("createProcess filename = [%s], param = [%s], show = %d", path.c_str(), parameters.c_str(),
         show ? 1 : 0);
  std::vector<std::string> arguments;
  std::string error;
  if (path.empty() || !buildArguments(path, parameters, arguments, error)) {
    KV_LOG("createProcess failed!!! lastError = %d %s", EINVAL, error.c_str());
    errno = EINVAL;
    return ProcessHandle();
  }
  std::vector<char*> argv = argumentPointers(arguments);
  std::vector<std::string> environment = childEnvironment();
  std::vector<char*> envp = argumentPointers(environment);
  const SpawnAttributes attributes(SpawnAttributes::Session::kNew);
  pid_t child = -1;
  // A name without '/' is looked up in PATH, as the system does for a bare program name.
  const int failure =
      ::posix_spawnp(&child, path.c_str(), nullptr, attributes.get(), argv.data(), envp.data());
  // posix_spawnp returns its error instead of setting errno, so it is copied into errno for
  // callers like execute.
  if (failure != 0) {
    KV_LOG("createProcess failed!!! lastError = %d", failure);
    errno = failure;
    return ProcessHandle();
  }
  // `pid` is written only on success.
  if (pid)
    *pid = child;
  return ProcessHandle(child);
}

bool execute(const std::string& path, const std::string& parameters, bool show, unsigned waitMs) {
  ProcessHandle process = create(path, parameters, show);
  if (!process) {
    KV_LOG("execute failed!!! last error = %d", errno);
    return false;
  }
  // With no wait, success means only that the program started. After a timeout, returning drops
  // the handle and leaves the child running.
  if (waitMs == 0)
    return true;
  int exitCode = -1;
  switch (process.wait(waitMs, exitCode)) {
    case ProcessHandle::WaitResult::kExited:
      KV_LOG("execute exitcode = %d lastError = %d", exitCode, 0);
      return exitCode == 0;
    case ProcessHandle::WaitResult::kTimeout:
      KV_LOG("execute timeout!!!");
      return false;
    case ProcessHandle::WaitResult::kFailed:
      KV_LOG("execute failed!!! lastError = %d", errno);
      return false;
  }
  // Reached only for a value outside the enum.
  return false;
}

bool shell(const std::string& path, const std::string& parameters, bool runas, bool show) {
  KV_LOG("shell filename = [%s], param = [%s], runas = %d, show = %d", path.c_str(),
         parameters.c_str(), runas ? 1 : 0, show ? 1 : 0);
  bool started = false;
  int lastError = 0;
  std::string program;
  // A name with neither '/' nor ':' goes through the PATH search. A path with '/' but no "://"
  // must be an executable regular file. Anything else, including a bare name not found in PATH,
  // falls to openUrl.
  if (path.find('/') == std::string::npos && path.find(':') == std::string::npos) {
    if (GCharPtr found{g_find_program_in_path(path.c_str())})
      program = found.get();
  } else if (path.find("://") == std::string::npos && isProgramFile(path)) {
    program = path;
  }
  if (!program.empty()) {
    ProcessHandle process = create(program, parameters, show);
    started = process.valid();
    lastError = started ? 0 : errno;
  } else if (!path.empty()) {
    // A document, folder or address: its handler opens it; parameters have no meaning there.
    started = utility::usystem::openUrl(path) != 0;
    // openUrl returns nonzero on success; no errno comes back, so ENOENT stands in for any
    // failure.
    lastError = started ? 0 : ENOENT;
  } else {
    lastError = ENOENT;
  }
  KV_LOG("shellEx ret . lastError = %d", lastError);
  if (!started) {
    KV_LOG("shellEx failed!!! lastError = %d", lastError);
    return false;
  }
  return true;
}

}  // namespace utility::process
