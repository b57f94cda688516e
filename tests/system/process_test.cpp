#include "system/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "system/process_list.h"

namespace {

using utility::process::ProcessHandle;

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
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0)
    return errno == ESRCH;
  pollfd entry{fd, POLLIN, 0};
  const int ready = ::poll(&entry, 1, boundMs);
  ::close(fd);
  return ready == 1;
}

TEST(ProcessExecute, ReportsExitCodeAndStartFailure) {
  testing_support::LogCapture log;
  EXPECT_TRUE(utility::process::execute("true", "", false, utility::process::kInfinite));
  EXPECT_FALSE(utility::process::execute("false", "", false, utility::process::kInfinite));
  EXPECT_TRUE(log.contains("utility::process::execute", "execute exitcode = 1 lastError = 0"));
  EXPECT_FALSE(utility::process::execute("/nonexistent/program", "", false, 0));
  // A wait of 0 only says the program started.
  EXPECT_TRUE(utility::process::execute("false", "", false, 0));
}

TEST(ProcessExecute, TimeoutLeavesProgramRunning) {
  testing_support::TempDir dir;
  const std::string name = uniqueName("kvsleep");
  const std::string sleeper = copyProgram(dir, "/bin/sleep", name);
  testing_support::LogCapture log;
  EXPECT_FALSE(utility::process::execute(sleeper, "300", false, 100));
  EXPECT_TRUE(log.contains("utility::process::execute", "execute timeout!!!"));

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
  EXPECT_EQ(process.wait(50, exitCode), ProcessHandle::WaitResult::kTimeout);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_EQ(process.wait(utility::process::kInfinite, exitCode),
            ProcessHandle::WaitResult::kExited);
  EXPECT_EQ(exitCode, -1);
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
  EXPECT_EQ(static_cast<pid_t>(table[name]), std::min(first.pid(), second.pid()));
  std::string upper = name;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(table.count(upper), 0u);

  for (ProcessHandle* process : {&first, &second}) {
    ::kill(process->pid(), SIGKILL);
    int exitCode = 0;
    EXPECT_EQ(process->wait(utility::process::kInfinite, exitCode),
              ProcessHandle::WaitResult::kExited);
  }
}

TEST(ProcessKill, KillsTreeByExactNameOnly) {
  testing_support::TempDir dir;
  const std::string name = uniqueName("kvtree");
  std::string otherCase = name;
  otherCase[0] = 'K';
  otherCase[1] = 'V';
  // The root (a shell copy named `name`) starts a leaf under another name and tells its pid.
  const std::string root = copyProgram(dir, "/bin/sh", name);
  const std::string leaf = copyProgram(dir, "/bin/sleep", uniqueName("kvleaf"));
  const std::string bystander = copyProgram(dir, "/bin/sleep", otherCase);
  const std::string fifo = dir.file("pid.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  ProcessHandle rootProcess = utility::process::create(
      root, "-c \"'" + leaf + "' 300 & echo \\$! > '" + fifo + "'; wait\"", false);
  ProcessHandle other = utility::process::create(bystander, "300", false);
  ASSERT_TRUE(rootProcess.valid() && other.valid());

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  pollfd entry{reader, POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 10000), 1);
  char text[32] = {};
  ASSERT_GT(::read(reader, text, sizeof(text) - 1), 0);
  ::close(reader);
  const pid_t leafPid = static_cast<pid_t>(std::atoi(text));
  ASSERT_GT(leafPid, 0);

  EXPECT_EQ(utility::process::killProcessTreeByName(name), 2);
  int exitCode = 0;
  EXPECT_EQ(rootProcess.wait(10000, exitCode), ProcessHandle::WaitResult::kExited);
  EXPECT_EQ(exitCode, -1);
  EXPECT_TRUE(waitForDeath(leafPid, 10000));
  // Same name in other letter case: untouched.
  EXPECT_EQ(other.wait(0, exitCode), ProcessHandle::WaitResult::kTimeout);
  ::kill(other.pid(), SIGKILL);
  EXPECT_EQ(other.wait(utility::process::kInfinite, exitCode), ProcessHandle::WaitResult::kExited);
}

TEST(ProcessRunAsDesktopUser, StartsAsTheNamedUserOrRefuses) {
  if (::geteuid() != 0) {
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
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The started program copies its own status (with its user id) into the fifo.
  const int started =
      utility::process::runExeFileWithNoAdmin("/bin/cp", "/proc/self/status '" + fifo + "'");
  ::unsetenv("SUDO_UID");
  ASSERT_EQ(started, 0);
  std::string status;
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
  EXPECT_NE(status.find("Uid:\t65534\t65534"), std::string::npos) << status;
}

}  // namespace
