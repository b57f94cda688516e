/*
 * Checks createNamedMutex, whose names become socket files called kv-mutex-<name> in a private
 * runtime folder. The tests cover a second creator being refused or getting a handle that does not
 * own the name, taking over a name after its holder dies, rejecting bad names, file mode, and
 * folder checks. Holder forks a child that takes a name and keeps it until killed, so a real
 * second process competes for it. The fixture's PrivateRuntimeDir gives each test its own folder.
 */
#include "system/named_mutex.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/private_runtime_dir.h"
#include "support/temp_dir.h"

namespace {

using utility::usystem::createNamedMutex;

using testing_support::PrivateRuntimeDir;

// The process id keeps names apart when several test processes share one runtime folder.
std::string uniqueName(const char* base) {
  return std::string("{kv-test-") + base + "-" + std::to_string(getpid()) + "}";
}

// A child process that holds `name` until it is killed.
class Holder {
 public:
  // report carries the child's one-byte verdict back to the parent. The child keeps hold's read
  // end open and blocks on it. If either pipe cannot be made, the constructor returns with no
  // child and held() false.
  explicit Holder(const std::string& name) {
    int report[2], hold[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      close(hold[1]);
      // With the last argument true, a name already held elsewhere yields nullptr, so '1' means
      // the child really owns the name.
      auto mutex = createNamedMutex(name, false, true);
      const char status = mutex && mutex->ownsName() ? '1' : '0';
      // _exit skips the atexit handlers and static destructors the child copied from the test
      // process.
      if (write(report[1], &status, 1) != 1)
        _exit(1);
      char ignored;
      while (read(hold[0], &ignored, 1) > 0) {
      }
      _exit(0);
    }
    close(report[1]);
    close(hold[0]);
    holdWriteEnd_ = hold[1];
    char status = 0;
    // held_ is true only if the fork worked and the child reported '1'; a child that died early
    // closes report, and the read then fails.
    held_ = pid_ > 0 && read(report[0], &status, 1) == 1 && status == '1';
    close(report[0]);
  }
  ~Holder() {
    kill();
    if (holdWriteEnd_ >= 0)
      close(holdWriteEnd_);
  }
  bool held() const { return held_; }
  // Ends the child and waits until it is gone, so its name is free afterwards.
  void kill() {
    if (pid_ <= 0)
      return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int holdWriteEnd_ = -1;
  bool held_ = false;
};

class NamedMutexTest : public ::testing::Test {
 protected:
  PrivateRuntimeDir runtime_;
};

TEST_F(NamedMutexTest, AnotherProcessHoldsTheNameUntilItDies) {
  const std::string name = uniqueName("held");
  Holder holder(name);
  ASSERT_TRUE(holder.held());

  // A strict creator is refused while another process holds the name, and a non-strict one gets a
  // handle that reports the name existed and is not its own.
  EXPECT_EQ(createNamedMutex(name, false, true), nullptr);
  auto existing = createNamedMutex(name, false, false);
  ASSERT_NE(existing, nullptr);
  EXPECT_TRUE(existing->alreadyExisted());
  EXPECT_FALSE(existing->ownsName());

  // Killed, the holder leaves its socket file behind; that must not block the next start.
  holder.kill();
  struct stat left {};
  // The socket file is still present after the kill, yet the next creator must take the name over.
  EXPECT_EQ(::lstat(runtime_.file("kv-mutex-" + name).c_str(), &left), 0);
  auto mine = createNamedMutex(name, false, true);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->ownsName());
}

TEST_F(NamedMutexTest, NamesAreIndependentAndFreedWithTheirHandle) {
  const std::string first = uniqueName("first");
  const std::string second = uniqueName("second");
  auto a = createNamedMutex(first, true, true);
  auto b = createNamedMutex(second, true, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Holding one name leaves the other free; releasing a handle frees only its own name.
  EXPECT_EQ(createNamedMutex(first, false, true), nullptr);
  a.reset();
  EXPECT_NE(createNamedMutex(first, false, true), nullptr);
  EXPECT_EQ(createNamedMutex(second, false, true), nullptr);
}

TEST_F(NamedMutexTest, UnusableNamesFail) {
  EXPECT_EQ(createNamedMutex("", false, false), nullptr);
  // An empty name and one of 81 characters fail. A unique name of about 70 characters passes, and
  // a slash is refused so a path cannot reach outside the folder.
  EXPECT_EQ(createNamedMutex(std::string(81, 'n'), false, false), nullptr);
  EXPECT_NE(createNamedMutex(uniqueName("x") + std::string(50, 'n'), false, true), nullptr);
  EXPECT_EQ(createNamedMutex("a/b", false, false), nullptr) << "a name never leaves the folder";
}

TEST_F(NamedMutexTest, NamesLiveInTheUsersOwnRuntimeFolder) {
  const std::string name = uniqueName("private");
  auto held = createNamedMutex(name, false, true);
  ASSERT_NE(held, nullptr);
  struct stat info {};
  ASSERT_EQ(::lstat(runtime_.file("kv-mutex-" + name).c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // The socket must be a socket file with mode 0600, reachable only by its owner.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  {
    // Another runtime folder (another user, or another session of tests) has its own names.
    PrivateRuntimeDir other;
    auto elsewhere = createNamedMutex(name, false, true);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_TRUE(elsewhere->ownsName());

    // A folder others can reach gives no mutex at all rather than a name anyone could take.
    ::chmod(other.path().c_str(), 0755);
    EXPECT_EQ(createNamedMutex(uniqueName("open"), false, false), nullptr);
  }
  // Back in the fixture's folder the name is still held by `held`. Once it is released, the socket
  // file is gone and the name can be taken again.
  runtime_.use();
  EXPECT_EQ(createNamedMutex(name, false, true), nullptr);
  held.reset();
  EXPECT_NE(::lstat(runtime_.file("kv-mutex-" + name).c_str(), &info), 0) << "removed on release";
  EXPECT_NE(createNamedMutex(name, false, true), nullptr);
}

}  // namespace
