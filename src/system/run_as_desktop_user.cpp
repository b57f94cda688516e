// runExeFileWithNoAdmin: this program may run as root (through pkexec or sudo), while the
// emulator must run as the person at the desktop, with that person's environment.
#include "system/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>

#include "log/log.h"
#include "system/desktop_session.h"
#include "system/dir_ptr.h"
#include "system/glib_ptr.h"
#include "system/locked_file.h"
#include "system/spawn_arguments.h"

extern char** environ;

namespace utility::process {
namespace {

// Longest accepted command line, counted on the quoted form built at the start of
// runExeFileWithNoAdmin.
constexpr size_t kMaxCommandLine = 1023;
// The kernel caps what exec takes (environment and arguments together) at about 6 MiB.
constexpr size_t kMaxEnvironBytes = 8u << 20;

// Both ends are close-on-exec: when execve succeeds the child's write end closes by itself, so the
// parent's read sees end of file; otherwise the child writes its errno first. A failed pipe2
// leaves both ends -1 and ok() false.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0)
      fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void closeRead() { closeOne(fds_[0]); }
  void closeWrite() { closeOne(fds_[1]); }

 private:
  // Resets to -1 so the destructor does not close an end that was already closed.
  static void closeOne(int& fd) {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

// Zero stands for none: unset, empty, not wholly a number, 0 or too large. "1000" gives 1000 and
// "1000x" gives 0, so root can never be named this way.
uid_t uidFromEnv(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text)
    return 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  return end && *end == '\0' && value > 0 && value < UINT_MAX ? static_cast<uid_t>(value) : 0;
}

// Splits the NUL-separated entries; A=1, NUL, B=2, NUL gives "A=1" and "B=2", with empty entries
// skipped and nothing added after the final NUL.
std::vector<std::string> environmentOf(pid_t pid) {
  const std::string text =
      readFileBounded("/proc/" + std::to_string(pid) + "/environ", kMaxEnvironBytes).content;
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos)
      end = text.size();
    if (end > start)
      entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

bool isGraphical(const std::vector<std::string>& environment) {
  return std::any_of(environment.begin(), environment.end(), [](const std::string& entry) {
    // The lengths 8 and 16 are those of the two prefixes, so only entries starting with them
    // match; an empty display value still counts.
    return entry.compare(0, 8, "DISPLAY=") == 0 || entry.compare(0, 16, "WAYLAND_DISPLAY=") == 0;
  });
}

// The first process (lowest id) that runs in a graphical session, of `wanted` when it is
// nonzero, else of any user in `people`: its owner and its environment.
bool findSessionProcess(uid_t wanted,
                        const UserIdRange& people,
                        uid_t& owner,
                        std::vector<std::string>& environment) {
  const DirPtr dir(::opendir("/proc"));
  if (!dir)
    return false;
  // Names in /proc that are wholly numbers are processes; they are sorted because readdir gives no
  // order, so the lowest id wins.
  std::vector<pid_t> pids;
  while (const dirent* entry = ::readdir(dir.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end && *end == '\0' && pid > 0)
      pids.push_back(static_cast<pid_t>(pid));
  }
  std::sort(pids.begin(), pids.end());
  for (pid_t pid : pids) {
    // The owner of /proc/<pid> is the process's owner; processes of root are never chosen.
    struct stat info {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0 || info.st_uid == 0)
      continue;
    if (wanted != 0 ? info.st_uid != wanted : !people.contains(info.st_uid))
      continue;
    std::vector<std::string> candidate = environmentOf(pid);
    if (isGraphical(candidate)) {
      owner = info.st_uid;
      environment = std::move(candidate);
      return true;
    }
  }
  return false;
}

void setVariable(std::vector<std::string>& environment,
                 const std::string& name,
                 const std::string& value) {
  const std::string prefix = name + "=";
  // Every entry with the prefix is removed before the new one is appended, so the name ends up
  // once, last.
  environment.erase(std::remove_if(environment.begin(), environment.end(),
                                   [&](const std::string& entry) {
                                     return entry.compare(0, prefix.size(), prefix) == 0;
                                   }),
                    environment.end());
  environment.push_back(prefix + value);
}

struct DesktopUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::string home;
  std::string shell;
  std::vector<gid_t> groups;
  std::vector<std::string> environment;
};

bool lookUpUser(uid_t uid, DesktopUser& user) {
  // A fixed 16,384-byte buffer; a failed or empty lookup sets ESRCH for the caller's log.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    errno = ESRCH;
    return false;
  }
  user.uid = uid;
  user.gid = entry.pw_gid;
  user.name = entry.pw_name ? entry.pw_name : "";
  user.home = entry.pw_dir ? entry.pw_dir : "/";
  user.shell = entry.pw_shell ? entry.pw_shell : "/bin/sh";
  // getgrouplist fails when 64 slots are too few and stores the needed count, so the second try
  // uses that size; a second failure leaves no groups, and an empty list falls back to the primary
  // group alone, so setgroups never gets zero groups.
  int count = 64;
  user.groups.resize(static_cast<size_t>(count));
  if (::getgrouplist(user.name.c_str(), user.gid, user.groups.data(), &count) < 0) {
    user.groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(user.name.c_str(), user.gid, user.groups.data(), &count) < 0)
      count = 0;
  }
  user.groups.resize(static_cast<size_t>(count));
  if (user.groups.empty())
    user.groups.push_back(user.gid);
  return true;
}

// The user who started us through pkexec or sudo, else the user of the active graphical session
// (logind's answer; without logind, a process in a graphical session of a user id that login.defs
// gives to people). 0 when there is none: never a greeter or another system account.
uid_t desktopUid() {
  uid_t uid = uidFromEnv("PKEXEC_UID");
  if (uid == 0)
    uid = uidFromEnv("SUDO_UID");
  if (uid != 0)
    return uid;
  // kNoDesktopUser is final: /proc is scanned only when logind is unavailable.
  switch (activeGraphicalSessionUser(uid)) {
    case SessionLookup::kFound:
      KV_LOG("desktop user %u from logind", static_cast<unsigned>(uid));
      return uid;
    case SessionLookup::kNoDesktopUser:
      KV_LOG("logind knows no active graphical session of a user on seat0");
      return 0;
    case SessionLookup::kLogindUnavailable:
      break;
  }
  const UserIdRange people = loginUserIdRange();
  std::vector<std::string> environment;
  uid_t owner = 0;
  if (!findSessionProcess(0, people, owner, environment)) {
    KV_LOG("no graphical session of a user id from %u to %u", static_cast<unsigned>(people.min),
           static_cast<unsigned>(people.max));
    return 0;
  }
  return owner;
}

bool findDesktopUser(DesktopUser& user) {
  const uid_t uid = desktopUid();
  if (uid == 0) {
    errno = EPERM;
    return false;
  }
  std::vector<std::string> environment;
  uid_t owner = 0;
  // A live session process of this user, when there is one, supplies the environment to copy.
  const bool inSession = findSessionProcess(uid, UserIdRange(), owner, environment);
  if (!lookUpUser(uid, user))
    return false;
  if (!inSession) {
    // No process of that user in a session to copy from: a login-like environment, plus the
    // display this process was given.
    environment.clear();
    setVariable(environment, "PATH", "/usr/local/bin:/usr/bin:/bin");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG"}) {
      if (const char* value = std::getenv(name))
        setVariable(environment, name, value);
    }
    const std::string runtime = "/run/user/" + std::to_string(uid);
    struct stat info {};
    if (::stat(runtime.c_str(), &info) == 0 && info.st_uid == uid)
      setVariable(environment, "XDG_RUNTIME_DIR", runtime);
  }
  // Set in every case, so these follow the passwd entry even when the copied environment said
  // otherwise.
  setVariable(environment, "HOME", user.home);
  setVariable(environment, "USER", user.name);
  setVariable(environment, "LOGNAME", user.name);
  setVariable(environment, "SHELL", user.shell);
  user.environment = std::move(environment);
  return true;
}

// Child side of the fork: only async-signal-safe calls. Reports errno through `report`.
[[noreturn]] void becomeUserAndExec(const DesktopUser& user,
                                    const char* program,
                                    char** argv,
                                    char** envp,
                                    int report) {
  // The signal mask and ignored signals survive execve, so both are reset to defaults for the
  // program; sigaction fails without effect for signals that cannot be changed.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number)
    ::sigaction(number, &defaults, nullptr);
  ::setsid();
  // Groups and gid are set before the uid, because once the uid is no longer root those calls are
  // refused; a failure at any step skips execve.
  if (::setgroups(user.groups.size(), user.groups.data()) == 0 && ::setgid(user.gid) == 0 &&
      ::setuid(user.uid) == 0) {
    if (::chdir(user.home.c_str()) != 0 && ::chdir("/") != 0) {
      // Stay where we are; the program does not depend on it.
    }
    ::execve(program, argv, envp);
  }
  // Reached only when a step failed or execve returned: the errno goes to the parent, and _exit
  // skips the exit handlers inherited from the parent.
  const int error = errno;
  ssize_t ignored = ::write(report, &error, sizeof(error));
  (void)ignored;
  ::_exit(127);
}

}  // namespace

// Returns 0 once the program has replaced the child, without waiting for it to end; -1 with errno
// otherwise. Paths and the argument and environment arrays are all built before fork, since the
// child may use only async-signal-safe calls.
int runExeFileWithNoAdmin(const std::string& path, const std::string& parameters) {
  // Example: path /usr/bin/emu with parameters -x gives "/usr/bin/emu" -x, 17 characters, checked
  // against kMaxCommandLine.
  const std::string commandLine = parameters.empty() ? path : "\"" + path + "\" " + parameters;
  KV_LOG("run [%s] as the desktop user", commandLine.c_str());
  std::vector<std::string> arguments;
  std::string error;
  if (path.empty() || commandLine.size() > kMaxCommandLine ||
      !buildArguments(path, parameters, arguments, error)) {
    KV_LOG("refused command line %s", error.c_str());
    errno = EINVAL;
    return -1;
  }
  // Without root there is no other user to switch to, hence EPERM.
  if (::geteuid() != 0) {
    KV_LOG("not running as root, nothing to give up");
    errno = EPERM;
    return -1;
  }
  DesktopUser user;
  if (!findDesktopUser(user)) {
    KV_LOG("no desktop user found err = %d", errno);
    return -1;
  }
  std::string program = path;
  // A bare name is searched in this process's PATH, not the desktop user's.
  if (path.find('/') == std::string::npos) {
    const GCharPtr found(g_find_program_in_path(path.c_str()));
    if (!found) {
      KV_LOG("program not found [%s]", path.c_str());
      errno = ENOENT;
      return -1;
    }
    program = found.get();
  }
  std::vector<char*> argv = argumentPointers(arguments);
  std::vector<char*> envp = argumentPointers(user.environment);

  Pipe report;
  if (!report.ok()) {
    KV_LOG("pipe failed err = %d", errno);
    return -1;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    KV_LOG("fork failed err = %d", errno);
    return -1;
  }
  if (child == 0)
    becomeUserAndExec(user, program.c_str(), argv.data(), envp.data(), report.writeEnd());
  // The parent's copy of the write end must close, or read would never see end of file.
  report.closeWrite();
  int childError = 0;
  ssize_t got;
  // Retried when a signal interrupts it; 0 bytes means execve succeeded, more means the child sent
  // its errno.
  do {
    got = ::read(report.readEnd(), &childError, sizeof(childError));
  } while (got < 0 && errno == EINTR);
  ProcessHandle started(child);
  // The failed child has already exited; waiting reaps it before its errno is returned.
  if (got > 0) {
    int exitCode = 0;
    started.wait(kInfinite, exitCode);
    KV_LOG("start as uid %u failed err = %d", static_cast<unsigned>(user.uid), childError);
    errno = childError;
    return -1;
  }
  KV_LOG("started pid %d as uid %u", static_cast<int>(child), static_cast<unsigned>(user.uid));
  return 0;
}

}  // namespace utility::process
