/*
 * Tests the process utilities against real programs: running a program and waiting for its exit
 * code, process handles that wait, time out and terminate, the name-to-pid table, killing a
 * process tree by name, and starting a program as the desktop user when running as root. Programs
 * are often copies of system binaries under a unique name, so lookups and kills by name touch only
 * this test's processes. Helpers at the top wait for any pid to die through a pidfd and read a pid
 * that a started shell writes into a fifo. Each test kills and reaps what it started, so nothing
 * is left running.
 */
#include "system/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "system/desktop_session.h"
#include "system/process_list.h"

namespace {

using utility::process::ProcessHandle;

// The pid and a random number together keep names apart between test runs and between test
// binaries running in parallel.
std::string uniqueName(const std::string& stem) {
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand());
}

// A copy of a system program under its own name, so only processes of this test match it.
std::string copyProgram(const testing_support::TempDir& dir,
                        const std::string& program,
                        const std::string& name) {
  const std::string copy = dir.file(name);
  std::filesystem::copy_file(program, copy);
  ::chmod(copy.c_str(), 0755);
  return copy;
}

// Ends when `pid` (any process, not only a child) has died; bounded.
bool waitForDeath(pid_t pid, int boundMs) {
  // A pidfd lets the test wait on a process that is not its own child, which waitpid cannot do.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // ESRCH means the pid is already gone, which counts as dead; any other failure reports not dead.
  if (fd < 0)
    return errno == ESRCH;
  pollfd entry{fd, POLLIN, 0};
  // A pidfd becomes readable once its process has exited, so a single ready entry means death
  // within the bound.
  const int ready = ::poll(&entry, 1, boundMs);
  ::close(fd);
  return ready == 1;
}

// The pid a started script writes into `fifo`; 0 when none comes within 10 s.
pid_t readPid(const std::string& fifo) {
  // O_NONBLOCK lets the open succeed before any writer exists; poll then does the waiting.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (reader < 0)
    return 0;
  pollfd entry{reader, POLLIN, 0};
  char text[32] = {};
  // One byte of the buffer stays zero, so atoi always sees a terminated string of at most 31
  // digits.
  const bool got = ::poll(&entry, 1, 10000) == 1 && ::read(reader, text, sizeof(text) - 1) > 0;
  ::close(reader);
  return got ? static_cast<pid_t>(std::atoi(text)) : 0;
}

TEST(ProcessExecute, ReportsExitCodeAndStartFailure) {
  testing_support::LogCapture log;
  // A wait of kInfinite makes the result follow the exit code: 0 from "true" is success, 1 from
  // "false" is failure.
  EXPECT_TRUE(utility::process::execute("true", "", false, utility::process::kInfinite));
  EXPECT_FALSE(utility::process::execute("false", "", false, utility::process::kInfinite));
  // The log line carries the exit code 1 of "false", checked from the captured log rather than the
  // return value.
  EXPECT_TRUE(log.contains("utility::process::execute", "execute exitcode = 1 lastError = 0"));
  // Even a wait of 0 reports failure here, because the program cannot be started at all.
  EXPECT_FALSE(utility::process::execute("/nonexistent/program", "", false, 0));
  // A wait of 0 only says the program started.
  EXPECT_TRUE(utility::process::execute("false", "", false, 0));
}

TEST(ProcessExecute, TimeoutLeavesProgramRunning) {
  testing_support::TempDir dir;
  const std::string name = uniqueName("kvsleep");
  const std::string sleeper = copyProgram(dir, "/bin/sleep", name);
  testing_support::LogCapture log;
  // A 100 ms wait on a 300 s sleep returns false and logs a timeout.
  EXPECT_FALSE(utility::process::execute(sleeper, "300", false, 100));
  EXPECT_TRUE(log.contains("utility::process::execute", "execute timeout!!!"));

  // Finding the copy by its unique name afterwards shows the timeout left it running; the test
  // then kills it and waits for its death itself.
  utility::process::ProcessNameTable table;
  utility::process::getProcessRunningMac(table);
  ASSERT_EQ(table.count(name), 1u);
  const pid_t pid = static_cast<pid_t>(table[name]);
  EXPECT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(waitForDeath(pid, 10000));
}

TEST(ProcessExecute, PathsAndParametersWithBlanksArriveWhole) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir.file("with blank"));
  const std::string program = copyProgram(dir, "/usr/bin/test", "with blank/my test");
  const std::string folder = dir.file("a b");
  std::filesystem::create_directory(folder);

  // `test -d "<dir>/a b"` is true only when the quoted folder is one argument.
  EXPECT_TRUE(utility::process::execute(program, "-d \"" + folder + "\"", false,
                                        utility::process::kInfinite));
  // The quote in the middle of the first word must be removed while its blank is kept, so both
  // sides arrive as "-path=/x y/" and test finds them equal.
  EXPECT_TRUE(utility::process::execute(program, "-path=\"/x y/\" = \"-path=/x y/\"", false,
                                        utility::process::kInfinite));
  // Broken quoting starts nothing.
  EXPECT_FALSE(utility::process::execute(program, "-d \"open", false, 0));
}

TEST(ProcessCreate, HandleWaitsAndTimesOut) {
  pid_t pid = 0;
  ProcessHandle process = utility::process::create("sleep", "300", false, &pid);
  ASSERT_TRUE(process.valid());
  EXPECT_EQ(process.pid(), pid);
  int exitCode = 0;
  // After 50 ms the sleep is still running, so the wait reports a timeout and the handle stays
  // usable.
  EXPECT_EQ(process.wait(50, exitCode), ProcessHandle::WaitResult::kTimeout);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_EQ(process.wait(utility::process::kInfinite, exitCode),
            ProcessHandle::WaitResult::kExited);
  // A program ended by a signal reports an exit code of -1.
  EXPECT_EQ(exitCode, -1);
  // Once the exit has been collected, the handle no longer counts as valid.
  EXPECT_FALSE(process.valid());

  EXPECT_FALSE(utility::process::create("/nonexistent/program", "", false).valid());
}

TEST(ProcessList, FirstPidPerExactName) {
  testing_support::TempDir dir;
  const std::string name = uniqueName("kvlist");
  const std::string sleeper = copyProgram(dir, "/bin/sleep", name);
  ProcessHandle first = utility::process::create(sleeper, "300", false);
  ProcessHandle second = utility::process::create(sleeper, "300", false);
  ASSERT_TRUE(first.valid() && second.valid());

  utility::process::ProcessNameTable table;
  utility::process::getProcessRunningMac(table);
  ASSERT_EQ(table.count(name), 1u);
  // With two processes of the same name, the table keeps only one entry, and the test expects it
  // to hold the lower pid.
  EXPECT_EQ(static_cast<pid_t>(table[name]), std::min(first.pid(), second.pid()));
  std::string upper = name;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Names are matched case-sensitively, so the upper-case form finds nothing.
  EXPECT_EQ(table.count(upper), 0u);

  // Both sleeps are killed and then reaped through their handles, so no zombie outlives the test.
  for (ProcessHandle* process : {&first, &second}) {
    ::kill(process->pid(), SIGKILL);
    int exitCode = 0;
    EXPECT_EQ(process->wait(utility::process::kInfinite, exitCode),
              ProcessHandle::WaitResult::kExited);
  }
}

// A test's scope: a process outside it is neither seen nor stopped, one inside is both.
TEST(ProcessList, ScopeKeepsOtherProcessesOutOfView) {
  testing_support::TempDir dir;
  const std::string name = uniqueName("kvscope");
  const std::string sleeper = copyProgram(dir, "/bin/sleep", name);
  ProcessHandle outside = utility::process::create(sleeper, "300", false);
  ProcessHandle inside = utility::process::create(sleeper, "300", false);
  ASSERT_TRUE(outside.valid() && inside.valid());
  const char* scope = std::getenv("KV_TEST_PROCESS_SCOPE");
  // The earlier scope is kept so it can be put back before the test ends.
  const std::string previous = scope ? scope : "";
  ::setenv("KV_TEST_PROCESS_SCOPE", std::to_string(inside.pid()).c_str(), 1);

  utility::process::ProcessNameTable table;
  utility::process::getProcessRunningMac(table);
  // With the scope set to the pid of "inside", the table sees only that process even though
  // "outside" has the same name.
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(static_cast<pid_t>(table[name]), inside.pid());
  // killProcessTreeByName stays inside the scope too: it ends one process, and "outside" is still
  // running 100 ms later.
  EXPECT_EQ(utility::process::killProcessTreeByName(name), 1);
  int exitCode = 0;
  EXPECT_EQ(inside.wait(2000, exitCode), ProcessHandle::WaitResult::kExited);
  EXPECT_EQ(outside.wait(100, exitCode), ProcessHandle::WaitResult::kTimeout) << "left alone";

  ::setenv("KV_TEST_PROCESS_SCOPE", previous.c_str(), 1);
  ::kill(outside.pid(), SIGKILL);
  EXPECT_EQ(outside.wait(utility::process::kInfinite, exitCode),
            ProcessHandle::WaitResult::kExited);
}

// Ending a program ends its process group: SIGTERM first, and SIGKILL once the grace time has
// passed for a program that ignores it.
TEST(ProcessTerminate, EndsTheWholeGroupAndKillsAfterTheGrace) {
  const struct {
    const char* name;
    const char* trap;  // the leader's; a child inherits an ignored signal, not a handler
    unsigned graceMs;
    bool termSeen;
  } cases[] = {
      {"ends on SIGTERM", "trap 'echo > \"MARK\"; exit 0' TERM", 10000, true},
      {"ignores SIGTERM", "trap '' TERM", 300, false},
  };
  // Each case gets its own temporary folder, fifo and mark file, so the results of one case cannot
  // leak into the other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string fifo = dir.file("pid.fifo");
    const std::string mark = dir.file("term.mark");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The MARK placeholder in the trap becomes the mark file's path, so a handled SIGTERM leaves a
    // file behind.
    std::string trap = c.trap;
    if (const std::size_t at = trap.find("MARK"); at != std::string::npos)
      trap.replace(at, 4, mark);
    // The leader starts a grandchild of the test in its group and waits. The grandchild tells
    // its pid once it runs its own program: before that, a signal could still meet the
    // leader's handler copied into it.
    const std::string script = dir.file("leader.sh");
    testing_support::writeFile(
        script, trap + "\nsh -c 'echo $$ > \"" + fifo + "\"; exec sleep 300' &\nwait\n");
    // The script path is single-quoted so that execute passes it to sh as one argument.
    ProcessHandle leader = utility::process::create("sh", "'" + script + "'", false);
    ASSERT_TRUE(leader.valid());
    const pid_t grandchild = readPid(fifo);
    ASSERT_GT(grandchild, 0);

    const auto start = std::chrono::steady_clock::now();
    // terminate signals the leader's whole group; with the ignoring trap it has to wait out the
    // 300 ms grace and then send SIGKILL.
    EXPECT_TRUE(leader.terminate(c.graceMs));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(leader.valid());
    // If terminate left the leader alive, the group is killed here so no sleep outlives the test.
    if (leader.valid())
      ::kill(-leader.pid(), SIGKILL);
    // The grandchild, which ran its own program after inheriting nothing but an ignored SIGTERM,
    // must also die, which shows the signal went to the group and not only to the leader.
    const bool grandchildEnded = waitForDeath(grandchild, 10000);
    EXPECT_TRUE(grandchildEnded);
    if (!grandchildEnded)
      ::kill(grandchild, SIGKILL);
    // The mark exists only when the leader's handler ran, which tells a SIGTERM ending apart from
    // a SIGKILL one.
    EXPECT_EQ(std::filesystem::exists(mark), c.termSeen);
    if (!c.termSeen) {
      // Only a program that ignores SIGTERM has to wait the full grace before SIGKILL.
      EXPECT_GE(elapsed, std::chrono::milliseconds(c.graceMs));
    }
  }
}

TEST(ProcessKill, KillsTreeByExactNameOnly) {
  testing_support::TempDir dir;
  const std::string name = uniqueName("kvtree");
  std::string otherCase = name;
  // Upper-casing the first two letters gives a name that differs from the root's only in letter
  // case.
  otherCase[0] = 'K';
  otherCase[1] = 'V';
  // The root (a shell copy named `name`) starts a leaf under another name and tells its pid.
  const std::string root = copyProgram(dir, "/bin/sh", name);
  const std::string leaf = copyProgram(dir, "/bin/sleep", uniqueName("kvleaf"));
  const std::string bystander = copyProgram(dir, "/bin/sleep", otherCase);
  const std::string fifo = dir.file("pid.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // The root shell starts the leaf in the background, writes the leaf's pid ($!) into the fifo and
  // waits, so the leaf is a child of a process named `name` but has a name of its own.
  ProcessHandle rootProcess = utility::process::create(
      root, "-c \"'" + leaf + "' 300 & echo \\$! > '" + fifo + "'; wait\"", false);
  ProcessHandle other = utility::process::create(bystander, "300", false);
  ASSERT_TRUE(rootProcess.valid() && other.valid());

  const pid_t leafPid = readPid(fifo);
  ASSERT_GT(leafPid, 0);

  // The count of 2 is the root plus its leaf, which is killed for being in the tree even though
  // its name differs.
  EXPECT_EQ(utility::process::killProcessTreeByName(name), 2);
  int exitCode = 0;
  EXPECT_EQ(rootProcess.wait(10000, exitCode), ProcessHandle::WaitResult::kExited);
  // The root was ended by a signal, hence -1.
  EXPECT_EQ(exitCode, -1);
  EXPECT_TRUE(waitForDeath(leafPid, 10000));
  // Same name in other letter case: untouched.
  EXPECT_EQ(other.wait(0, exitCode), ProcessHandle::WaitResult::kTimeout);
  ::kill(other.pid(), SIGKILL);
  EXPECT_EQ(other.wait(utility::process::kInfinite, exitCode), ProcessHandle::WaitResult::kExited);
}

TEST(ProcessRunAsDesktopUser, StartsAsTheNamedUserOrRefuses) {
  if (::geteuid() != 0) {
    // Without root there is no way to switch users, so the call refuses with -1.
    EXPECT_EQ(utility::process::runExeFileWithNoAdmin("true", ""), -1);
    return;
  }
  testing_support::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string fifo = dir.file("status.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ::chmod(fifo.c_str(), 0666);
  ::setenv("SUDO_UID", "65534", 1);
  ::unsetenv("PKEXEC_UID");
  // The reader is opened before the program starts so that cp's open of the fifo for writing finds
  // a reader.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The started program copies its own status (with its user id) into the fifo.
  const int started =
      utility::process::runExeFileWithNoAdmin("/bin/cp", "/proc/self/status '" + fifo + "'");
  ::unsetenv("SUDO_UID");
  // SUDO_UID is removed again before any assertion can end the test early.
  ASSERT_EQ(started, 0);
  std::string status;
  // Reads continue until cp closes its end (read returns 0) or no data arrives for 10 s.
  for (int reads = 0; reads < 1000; ++reads) {
    pollfd entry{reader, POLLIN, 0};
    if (::poll(&entry, 1, 10000) != 1)
      break;
    char buffer[4096];
    const ssize_t got = ::read(reader, buffer, sizeof(buffer));
    if (got <= 0)
      break;
    status.append(buffer, static_cast<size_t>(got));
  }
  ::close(reader);
  // The first two Uid fields are the real and the effective user id; both must be the user named
  // by SUDO_UID.
  EXPECT_NE(status.find("Uid:\t65534\t65534"), std::string::npos) << status;
}

TEST(DesktopSessionTest, UserIdsOfPeopleFromLoginDefs) {
  using utility::process::userIdRangeFromLoginDefs;
  const struct {
    const char* text;
    uid_t min;
    uid_t max;
  } cases[] = {
      {"", 1000, 60000},
      {"# comment\nUID_MIN\t\t\t 500\n\tUID_MAX 29999\r\n", 500, 29999},
      {"SYS_UID_MIN 100\nSUB_UID_MIN 100000\n#UID_MIN 5\n", 1000, 60000},
      {"UID_MIN 1500x\nUID_MIN\nUID_MIN -3\nUID_MIN 0\n", 1000, 60000},
      {"UID_MIN 70000\n", 1000, 60000},  // above UID_MAX: no guide
      {"UID_MIN 99999999999999999999\n", 1000, 60000},
  };
  // Values that are malformed, commented out, belong to other keys or lie above the upper bound
  // are ignored, leaving the bounds at 1000 and 60000; the well-formed UID_MIN and UID_MAX in the
  // second case, with tabs, blanks and a CR around them, are both taken.
  for (const auto& c : cases) {
    const utility::process::UserIdRange range = userIdRangeFromLoginDefs(c.text);
    EXPECT_EQ(range.min, c.min) << c.text;
    EXPECT_EQ(range.max, c.max) << c.text;
  }
}

// Without PKEXEC_UID, SUDO_UID and logind, a graphical session of a system account (a greeter,
// "nobody") is never taken for the desktop user.
TEST(ProcessRunAsDesktopUser, NeverPicksASystemAccountsSession) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to play other users";
  // The test makes sense only where logind cannot be asked; otherwise logind would choose the
  // session.
  uid_t sessionUser = 0;
  if (utility::process::activeGraphicalSessionUser(sessionUser) !=
      utility::process::SessionLookup::kLogindUnavailable)
    GTEST_SKIP() << "logind answers here";
  const utility::process::UserIdRange people = utility::process::loginUserIdRange();
  // A process of a people's account with DISPLAY set would be a proper pick, so its presence makes
  // the test meaningless and it is skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    struct stat info {};
    if (!std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])) ||
        ::stat(entry.path().c_str(), &info) != 0 || !people.contains(info.st_uid))
      continue;
    const std::string environment = testing_support::readFile(entry.path().string() + "/environ");
    if (environment.find("DISPLAY=") != std::string::npos)
      GTEST_SKIP() << "a user's graphical session runs here";
  }
  std::vector<pid_t> sessions;
  // daemon and nobody: accounts of every Debian system, on either side of the people's range.
  for (const uid_t account : {1u, 65534u}) {
    // Each child drops its groups and takes the account's user id before running sleep, and its
    // only environment variable is DISPLAY, so it looks like a graphical session of that system
    // account.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
      char* const envp[] = {const_cast<char*>("DISPLAY=:99"), nullptr};
      // If the user switch fails, the child exits with 127 instead of running sleep as root.
      if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(account) == 0)
        ::execve("/bin/sleep", argv, envp);
      ::_exit(127);
    }
    sessions.push_back(child);
  }
  ::unsetenv("PKEXEC_UID");
  ::unsetenv("SUDO_UID");
  // The sessions are in place once their programs run.
  for (pid_t session : sessions) {
    // Each session is awaited for up to 500 tries of 10 ms, 5 s in all, until its environment
    // shows DISPLAY.
    for (int tries = 0; tries < 500; ++tries) {
      if (testing_support::readFile("/proc/" + std::to_string(session) + "/environ")
              .find("DISPLAY=") != std::string::npos)
        break;
      ::usleep(10000);
    }
  }
  // errno is cleared so the check below sees only what runExeFileWithNoAdmin set.
  errno = 0;
  EXPECT_EQ(utility::process::runExeFileWithNoAdmin("/bin/true", ""), -1);
  EXPECT_EQ(errno, EPERM);
  for (pid_t session : sessions) {
    ::kill(session, SIGKILL);
    ::waitpid(session, nullptr, 0);
  }
}

}  // namespace
