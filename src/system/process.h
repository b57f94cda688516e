// utility::process: starting other programs. Programs are started with posix_spawn and an
// argument vector; no shell ever runs. A parameter string is one text split into arguments by
// shell quoting rules (g_shell_parse_argv), so `-path="/a b/"` arrives as one argument
// `-path=/a b/`; a bare program name is looked up in PATH.
//
// Threads: every function may be called from any thread; execute blocks the caller for up to
// its wait time. Nothing throws; failures are logged with errno and returned.
#ifndef SYSTEM_PROCESS_H_
#define SYSTEM_PROCESS_H_

#include <sys/types.h>

#include <string>

namespace utility::process {

// Wait without limit.
constexpr unsigned kInfinite = 0xFFFFFFFFu;

// One started child process, owned by the caller. Dropping the handle never stops the program:
// a child that still runs is reaped in the background when it ends, so it never lingers as a
// zombie. Move-only; one thread at a time.
class ProcessHandle {
 public:
  enum class WaitResult { kExited, kTimeout, kFailed };

  ProcessHandle() = default;
  // Takes over `pid`, a child of this process.
  explicit ProcessHandle(pid_t pid) : pid_(pid) {}
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  bool valid() const { return pid_ > 0; }
  explicit operator bool() const { return valid(); }
  pid_t pid() const { return pid_; }

  // Waits up to `timeoutMs` (kInfinite: no limit) for the program to end. On kExited the
  // handle is spent (invalid) and `exitCode` holds the exit status, or -1 when a signal ended
  // it. On kTimeout the program keeps running and the handle stays valid. kFailed: errno tells.
  WaitResult wait(unsigned timeoutMs, int& exitCode);
  // Lets the program go (reaped in the background); the handle becomes invalid.
  void close();
  // Ends the program and its process group (a program started by create leads its own):
  // SIGTERM, then SIGKILL when it is still there after `graceMs`. True when it has ended (the
  // handle is then spent); an invalid handle has nothing to end (true).
  bool terminate(unsigned graceMs);

 private:
  pid_t pid_ = -1;
};

// Starts `path` with `parameters` ("runas" starts it the same way: there is no elevation), or,
// when `path` is no program (a document, a folder, an address), opens it with the desktop's
// handler. True when it was started. `show` has no meaning here and is only logged.
bool shell(const std::string& path, const std::string& parameters, bool runas, bool show);

// Starts `path` with `parameters` in a new session and returns its handle (invalid on
// failure); `pid`, when given, receives the process id.
ProcessHandle create(const std::string& path,
                     const std::string& parameters,
                     bool show,
                     pid_t* pid = nullptr);

// Starts `path` with `parameters` and waits up to `waitMs` for it (0: do not wait, kInfinite:
// no limit). True when it was started and, with a wait, ended with exit code 0. A program
// still running after the wait is left running (false).
bool execute(const std::string& path, const std::string& parameters, bool show, unsigned waitMs);

// Starts `path` with `parameters` as the desktop user while this process runs as root: the
// user named by PKEXEC_UID, else SUDO_UID, else the user of seat0's active graphical session as
// logind knows it (without logind: the owner of a graphical session whose user id login.defs
// gives to people, UID_MIN..UID_MAX), with that user's environment; never a greeter or another
// system account. 0 on success; -1 when there is no such user (errno EPERM, also when not
// running as root), the parameters cannot be split or are too long, or the start fails. The
// started program is not waited for.
int runExeFileWithNoAdmin(const std::string& path, const std::string& parameters);

}  // namespace utility::process

#endif  // SYSTEM_PROCESS_H_
