/*
 * Tests the WindowIPC channel between processes: a receiver created under a name and bound to a
 * private GMainContext, and senders that open that name and post (message, wParam, lParam)
 * triples. RecordingHandler keeps every dispatched triple in arrival order. The fixture's receive
 * runs the context until enough triples have arrived or a ten-second timeout fires. Senders run in
 * forked children, so messages cross a real process boundary. The tests cover ordering and the
 * dispatch rule, dropping of other users' messages, failure without a peer, the private socket
 * file and refusal of open or over-long runtime paths.
 */
#include "system/window_ipc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/private_runtime_dir.h"
#include "support/temp_dir.h"

namespace {

using testing_support::PrivateRuntimeDir;

using Message = std::tuple<unsigned, uint64_t, int64_t>;

// Records each dispatched message in order; tests compare the whole vector, so order and values
// both count.
class RecordingHandler : public utility::IWindowIPCHandle {
 public:
  int onHandleWindowIPC(unsigned message, uint64_t wParam, int64_t lParam) override {
    received.emplace_back(message, wParam, lParam);
    return 0;
  }
  std::vector<Message> received;
};

class WindowIpcTest : public ::testing::Test {
 protected:
  // A context of its own keeps the receiver's sources off the default main context, so only
  // receive dispatches them.
  WindowIpcTest() : context_(g_main_context_new()) {}
  ~WindowIpcTest() override { g_main_context_unref(context_); }

  // A name no other test run of this user holds.
  static std::string uniqueName(const char* what) {
    return std::string("kv-test-") + what + "-" + std::to_string(::getpid());
  }

  // Runs the private context until `count` messages arrived or ten seconds passed.
  void receive(size_t count) {
    bool expired = false;
    // The timeout sets expired through the pointer, which ends the loop even when fewer messages
    // came.
    GSource* timeout = g_timeout_source_new(10000);
    g_source_set_callback(
        timeout,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timeout, context_);
    while (handler_.received.size() < count && !expired)
      g_main_context_iteration(context_, TRUE);
    // Destroying the timeout before returning keeps it from firing later and writing to expired
    // after this frame is gone.
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }

  // Runs `child` in a forked process and returns its exit status (-1 when it did not exit).
  static int inChild(const std::function<int()>& child) {
    const pid_t pid = ::fork();
    // _exit skips atexit handlers and the test framework's teardown in the child, so only the
    // parent reports results.
    if (pid == 0)
      ::_exit(child());
    int status = 0;
    // A fork failure, a wait error or death by a signal all give -1, which no exit status from 0
    // to 255 can equal.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
      return -1;
    return WEXITSTATUS(status);
  }

  PrivateRuntimeDir runtime_;
  GMainContext* context_;
  RecordingHandler handler_;
};

TEST_F(WindowIpcTest, MessagesFromAnotherProcessArriveInOrderAndOnlyDispatchedNumbers) {
  const std::string name = uniqueName("roundtrip");
  utility::WindowIPC receiver;
  ASSERT_TRUE(receiver.create(name, &handler_, context_));

  // A burst far longer than the kernel's datagram queue, then the edges of the dispatch rule.
  std::vector<Message> posted;
  // 100 ordinary messages, then two that must be dropped and four that must pass, including
  // extreme wParam and lParam values, 106 in all.
  for (unsigned percent = 0; percent < 100; ++percent)
    posted.emplace_back(11126, percent, 0);
  posted.emplace_back(utility::kWmUser, 1, 1);       // not above WM_USER: discarded
  posted.emplace_back(0x10, 1, 1);                   // a system number: discarded
  posted.emplace_back(utility::kWmCopyData, 7, -7);  // dispatched
  posted.emplace_back(utility::kWmUser + 1, 0, 0);   // dispatched
  posted.emplace_back(11124, 1603, INT64_MIN);
  posted.emplace_back(11125, UINT64_MAX, 0);

  // The child posts while this process is not reading yet, so the bounded wait for room works.
  const pid_t pid = ::fork();
  if (pid == 0) {
    utility::WindowIPC sender;
    if (!sender.open(name))
      ::_exit(2);
    for (const auto& [message, wParam, lParam] : posted)
      if (!sender.postMessage(message, wParam, lParam))
        ::_exit(3);
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  std::vector<Message> expected;
  // Leaves 104 expected messages: the two dropped numbers are filtered out and the rest keep their
  // posting order.
  for (const Message& message : posted)
    if (std::get<0>(message) != utility::kWmUser && std::get<0>(message) != 0x10)
      expected.push_back(message);
  receive(expected.size());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(handler_.received, expected);
}

TEST_F(WindowIpcTest, MessageFromAnotherUserIsDroppedAndLogged) {
  if (::getuid() != 0)
    GTEST_SKIP() << "needs root to post as another user (uid 65534)";
  testing_support::LogCapture log;
  const std::string name = uniqueName("foreign");
  utility::WindowIPC receiver;
  ASSERT_TRUE(receiver.create(name, &handler_, context_));

  // Any local process can reach the address; the child finds it as this user, then posts as
  // another one.
  EXPECT_EQ(inChild([&] {
              utility::WindowIPC sender;
              // setgid comes before setuid because after dropping to uid 65534 the process could
              // no longer change its group.
              if (!sender.open(name) || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                return 2;
              return sender.postMessage(11125, 0, 0) ? 0 : 3;
            }),
            0);
  // Queued after the foreign message: once it arrived, the foreign one was read before it.
  utility::WindowIPC self;
  ASSERT_TRUE(self.open(name));
  // This same-user message is the only one expected, so receive(1) returning means the foreign one
  // was already read and dropped.
  ASSERT_TRUE(self.postMessage(11126, 42, 0));
  receive(1);

  EXPECT_EQ(handler_.received, (std::vector<Message>{{11126, 42, 0}}));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("drop message from another user, uid:65534"));
}

TEST_F(WindowIpcTest, EndsThatFindNoPeerFail) {
  const std::string name = uniqueName("ends");
  utility::WindowIPC sender;
  // With no receiver under the name, open fails, and a sender that never opened cannot post.
  EXPECT_FALSE(sender.open(name));
  EXPECT_FALSE(sender.postMessage(11123, 0, 0));

  auto receiver = std::make_unique<utility::WindowIPC>();
  ASSERT_TRUE(receiver->create(name, &handler_, context_));
  utility::WindowIPC second;
  EXPECT_FALSE(second.create(name, &handler_, context_)) << "the name is taken";
  EXPECT_FALSE(sender.open(name, "a title")) << "receivers carry no window name";
  EXPECT_FALSE(receiver->postMessage(11123, 0, 0)) << "a receiving end does not post";

  ASSERT_TRUE(sender.open(name));
  // The receiver is destroyed after a successful open, so the already opened sender must notice
  // the loss on its next post.
  receiver.reset();
  EXPECT_FALSE(sender.postMessage(11123, 0, 0)) << "the receiver has gone";
  EXPECT_FALSE(sender.open(name));
  EXPECT_TRUE(handler_.received.empty());
}

TEST_F(WindowIpcTest, ReceiverIsAPrivateFileOfItsRuntimeFolderThatOutlivesNoReceiver) {
  const std::string name = uniqueName("file");
  auto receiver = std::make_unique<utility::WindowIPC>();
  ASSERT_TRUE(receiver->create(name, &handler_, context_));
  // The receiver is a socket file named kv-ipc- plus the name inside the runtime folder, readable
  // and writable only by its owner.
  const std::string file = runtime_.file("kv-ipc-" + name);
  struct stat info {};
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  {
    // Another runtime folder does not see this receiver and may have its own of that name.
    PrivateRuntimeDir other;
    utility::WindowIPC sender;
    EXPECT_FALSE(sender.open(name));
    utility::WindowIPC elsewhere;
    EXPECT_TRUE(elsewhere.create(name, &handler_, context_));
  }
  // Called before the release and the creates below, which must act on runtime_'s folder again
  // after the inner one.
  runtime_.use();
  receiver.reset();
  EXPECT_NE(::lstat(file.c_str(), &info), 0) << "removed on release";

  // A receiver killed with its file in place does not keep the name from the next one.
  int ready[2];
  // Closing the parent's write end below lets the read return 0 rather than hang if the child
  // exits without writing.
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    utility::WindowIPC dying;
    // A null handler is enough, since this receiver only has to hold the name.
    const char made = dying.create(name, nullptr, context_) ? '1' : '0';
    if (::write(ready[1], &made, 1) != 1)
      ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  ::close(ready[1]);
  char made = 0;
  EXPECT_EQ(::read(ready[0], &made, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(made, '1');
  utility::WindowIPC blocked;
  EXPECT_FALSE(blocked.create(name, &handler_, context_)) << "the child holds it";
  ::kill(pid, SIGKILL);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  EXPECT_EQ(::lstat(file.c_str(), &info), 0) << "the dead receiver's file stays behind";

  utility::WindowIPC next;
  // The new receiver takes the name despite the stale file, and the round trip shows it is live.
  ASSERT_TRUE(next.create(name, &handler_, context_));
  utility::WindowIPC sender;
  ASSERT_TRUE(sender.open(name));
  ASSERT_TRUE(sender.postMessage(11126, 5, 0));
  receive(1);
  EXPECT_EQ(handler_.received, (std::vector<Message>{{11126, 5, 0}}));
}

TEST_F(WindowIpcTest, NoChannelInAFolderOthersReachOrAtAPathTooLong) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* logged;
  };
  // 90 characters of folder name, plus the runtime path and the socket file name, exceed the
  // 108-byte limit of a Unix socket path on Linux.
  const std::string deep = runtime_.file(std::string(90, 'd'));
  // The cases run in order; the second restores 0700 first, so its failure comes from the length
  // and not from the mode the first left.
  const Case cases[] = {
      {"folder open to others", [&] { ::chmod(runtime_.path().c_str(), 0755); },
       "is open to other users (mode 0755)"},
      {"path too long",
       [&] {
         ::chmod(runtime_.path().c_str(), 0700);
         std::filesystem::create_directory(deep);
         ::chmod(deep.c_str(), 0700);
         ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
       },
       "is too long"},
  };
  const std::string name = uniqueName("refused");
  // In each case both ends must fail and log why, and the refused receiver must not report itself
  // open.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    testing_support::LogCapture log;
    utility::WindowIPC receiver;
    EXPECT_FALSE(receiver.create(name, &handler_, context_));
    EXPECT_FALSE(receiver.isOpen());
    utility::WindowIPC sender;
    EXPECT_FALSE(sender.open(name));
    EXPECT_THAT(log.text(), ::testing::HasSubstr(c.logged));
  }
  ::chmod(runtime_.path().c_str(), 0700);
}

}  // namespace
