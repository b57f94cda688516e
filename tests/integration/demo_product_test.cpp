// The demo product as the installer meets it: the signed package served at the product's
// addresses, the offline installer started with the installer's arguments reporting over the
// channel, its test switches, and the emulator stand-in.
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"
#include "system/package_signature.h"
#include "system/window_ipc.h"

// Declared here because spawn copies the current environment from it, after the caller's own
// entries.
extern char** environ;

namespace {

using testing_support::KvServices;
using testing_support::readFile;
using testing_support::TempDir;

// Message numbers as the installer posts them over the channel; the tests compare each recorded
// number with its wParam, which is a progress value (0, 10, 40, 80 or 100 in the expected lists)
// for kProgress, an error number for kError and 0 for kSuccess.
constexpr unsigned kError = 11124;
constexpr unsigned kSuccess = 11125;
constexpr unsigned kProgress = 11126;

#ifdef KV_DEMO_PACKAGE_DIR
// Set by the build; without it, only the helpers below are compiled and no DemoProductTest exists.
const std::string kPackageDir = KV_DEMO_PACKAGE_DIR;
// Both paths lie under the package's www tree; SetUp copies the versioned one as the package each
// test runs.
const std::string kVersionedPath = "/download/tenwhirl9/kvinst_9.5.17_qcdrop.exe";
const std::string kReleasePath = "/download/release/kvinst9.0.exe";
#endif

// One received message; the handler drops lParam, so equality covers only the number and wParam.
struct Message {
  unsigned number;
  uint64_t wParam;
  bool operator==(const Message& other) const {
    return number == other.number && wParam == other.wParam;
  }
};

// Lets gtest print Message vectors when an EXPECT_EQ on them fails.
std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << "{" << m.number << ", " << m.wParam << "}";
}

// The receiving end of the channel on a private context, with the child it waits for.
class Receiver : public utility::IWindowIPCHandle {
 public:
  // A private context, so the channel and the child watch are dispatched only inside runUntil,
  // never by another main loop.
  Receiver() : context_(g_main_context_new()) {}
  // The channel goes first so no message arrives during teardown; a child still running is killed
  // and then reaped through the watch (up to 10 s) before the context holding that watch is
  // released.
  ~Receiver() override {
    channel_.reset();
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      runUntil([this] { return exited_; }, 10000);
    }
    g_main_context_unref(context_);
  }

  // The channel is bound to this object's context, so its messages reach onHandleWindowIPC only
  // while runUntil iterates.
  bool create(const std::string& name) {
    channel_ = std::make_unique<utility::WindowIPC>();
    return channel_->create(name, this, context_);
  }

  // Records every message in arrival order, so tests can compare the whole sequence; the handler
  // always returns 0.
  int onHandleWindowIPC(unsigned message, uint64_t wParam, int64_t) override {
    messages.push_back({message, wParam});
    return 0;
  }

  // Starts `program` with `args` and the environment plus `env` ("NAME=value").
  bool spawn(const std::string& program,
             const std::vector<std::string>& args,
             const std::vector<std::string>& env) {
    // argv[0] is the program path itself, followed by the given arguments.
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore(env);
    for (char** e = environ; *e != nullptr; ++e)
      envStore.emplace_back(*e);
    // These pointers point into argStore and envStore, which stay alive until this method returns,
    // past posix_spawn.
    std::vector<char*> argv, envp;
    for (std::string& a : argStore)
      argv.push_back(a.data());
    for (std::string& e : envStore)
      envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // On failure no watch is attached, so exited() stays false.
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
      return false;
    }
    // The watch reaps the child and stores its raw wait status; it fires only while the context is
    // iterated, so status() means something only after runUntil has seen exited_. Once attached,
    // the context holds its own reference, so the unref below keeps the watch alive.
    GSource* watch = g_child_watch_source_new(pid_);
    g_source_set_callback(watch, G_SOURCE_FUNC(+[](GPid, gint status, gpointer self) {
                            auto* receiver = static_cast<Receiver*>(self);
                            receiver->exited_ = true;
                            receiver->status_ = status;
                          }),
                          this, nullptr);
    g_source_attach(watch, context_);
    g_source_unref(watch);
    return true;
  }

  // Runs the context until `done` holds or `boundMs` passed; then delivers what is queued.
  template <typename Done>
  bool runUntil(Done done, unsigned boundMs) {
    // A one-shot timer on the same context sets timedOut, so the blocking iteration wakes for the
    // timer, a message or the child's exit. Example: waitForExit returns false when the child
    // still runs after 60000 ms.
    bool timedOut = false;
    GSource* timer = g_timeout_source_new(boundMs);
    g_source_set_callback(
        timer,
        +[](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(timer, context_);
    while (!done() && !timedOut)
      g_main_context_iteration(context_, TRUE);
    // The timer must go before returning: its callback writes through a pointer to the local
    // timedOut, which would dangle if it fired in a later call.
    g_source_destroy(timer);
    g_source_unref(timer);
    // Non-blocking drain, so messages already queued when done() became true are recorded before
    // the caller compares them.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    // Evaluated again after the drain, so a condition met during it still counts as success.
    return done();
  }

  bool waitForExit() {
    return runUntil([this] { return exited_; }, 60000);
  }
  bool exited() const { return exited_; }
  int status() const { return status_; }
  pid_t pid() const { return pid_; }

  std::vector<Message> messages;

 private:
  GMainContext* context_;
  std::unique_ptr<utility::WindowIPC> channel_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

// A channel of this test alone, so that a running installer or a parallel test is never reached.
std::string uniqueChannel() {
  // The process id, gtest's random seed and a hash of the test name keep concurrent processes and
  // different tests apart; all three are stable within one test, so the name given to create()
  // matches the one passed as --channel=.
  return "demo-product-test-" + std::to_string(getpid()) + "-" +
         std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         std::to_string(std::hash<std::string>{}(
             ::testing::UnitTest::GetInstance()->current_test_info()->name()));
}

// True only for an existing regular file with the owner's execute bit; a missing file gives false.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

#ifdef KV_DEMO_PACKAGE_DIR

class DemoProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The package as the installer runs it: a verified download given its execute bit.
    package_ = dir_.file("kvinst_0900051700.exe");
    // A fresh copy per test, so nothing one test does to the package reaches another.
    std::filesystem::copy_file(kPackageDir + "/www" + kVersionedPath, package_);
    ASSERT_EQ(0, chmod(package_.c_str(), 0755));
    // A folder with a blank and a trailing separator, checked later to arrive as one argument.
    installPath_ = dir_.path() + "/Korvane 9 demo/";
    // KV_DEMO_INSTALLER stays last: SwitchesShapeTheOutcome replaces it through env.back().
    env_ = {"KV_REGISTRY_HKCU=" + dir_.file("hkcu.ini"),
            "KV_REGISTRY_HKLM=" + dir_.file("hklm.ini"), "KV_DEMO_INSTALLER="};
  }

  std::vector<std::string> installerArgs(const std::vector<std::string>& extra = {}) {
    // "-silence -downloader -openid=406 -path="<folder>"" split by shell quoting rules.
    std::vector<std::string> args{"-silence", "-downloader", "-openid=406",
                                  "-path=" + installPath_};
    // Extra arguments always follow the installer's own four.
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  TempDir dir_;
  std::string package_;
  std::string installPath_;
  std::vector<std::string> env_;
};

TEST_F(DemoProductTest, SignedPackageIsServedAtTheVersionedAndReleaseAddresses) {
  TempDir root;
  std::filesystem::copy(kPackageDir + "/www", root.path(),
                        std::filesystem::copy_options::recursive);
  KvServices services(KvServices::Options{root.path(), {}});
  ASSERT_TRUE(services.ok());
  const std::string original = readFile(root.path() + kVersionedPath);
  for (const std::string& path : {kVersionedPath, kReleasePath}) {
    SCOPED_TRACE(path);
    std::string body;
    long status = 0;
    // Owned by unique_ptr so that a failing ASSERT still frees the handle.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, services.httpUrl(path).c_str());
    // An empty proxy makes libcurl ignore proxy variables in the environment and reach the
    // loopback server directly.
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
    // Asks for everything from byte 100 on, as a resumed download would; the server must answer
    // 206 with only that tail.
    curl_easy_setopt(curl.get(), CURLOPT_RANGE, "100-");
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
          static_cast<std::string*>(out)->append(data, size * n);
          return size * n;
        });
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    ASSERT_EQ(CURLE_OK, curl_easy_perform(curl.get()));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(206, status);
    EXPECT_TRUE(body == original.substr(100));
    // The first 100 bytes from disk plus the fetched tail rebuild the file, so the signature check
    // covers what a resumed download assembles.
    testing_support::writeFile(dir_.file("fetched.exe"), original.substr(0, 100) + body);
    EXPECT_TRUE(utility::verifyPackageSignature(dir_.file("fetched.exe"),
                                                kPackageDir + "/publisher/ca.pem"));
  }
  // A package from another signer is refused against the same CA file.
  EXPECT_EQ(utility::PackageSignatureStatus::kUntrustedSigner,
            utility::checkPackageSignature(kPackageDir + "/untrusted/kvinst_untrusted.exe",
                                           kPackageDir + "/publisher/ca.pem"));
}

TEST_F(DemoProductTest, InstallsWithTheInstallerArgumentsAndReportsOverTheChannel) {
  Receiver receiver;
  ASSERT_TRUE(receiver.create(uniqueChannel()));
  ASSERT_TRUE(receiver.spawn(package_, installerArgs({"--channel=" + uniqueChannel()}), env_));
  ASSERT_TRUE(receiver.waitForExit());
  ASSERT_TRUE(WIFEXITED(receiver.status()));
  EXPECT_EQ(0, WEXITSTATUS(receiver.status()));

  const std::vector<Message> expected{
      {kProgress, 0}, {kProgress, 40}, {kProgress, 80}, {kProgress, 100}, {kSuccess, 0}};
  EXPECT_EQ(expected, receiver.messages);
  EXPECT_TRUE(isExecutableFile(installPath_ + "qxplayer.exe"));
  EXPECT_TRUE(isExecutableFile(installPath_ + "qxconsole.exe"));
  // The registry value carries the folder without its trailing separator.
  const std::string installDir = installPath_.substr(0, installPath_.size() - 1);
  // The two keys differ only in letter case, and each file is compared in full.
  EXPECT_EQ("[Software\\kvqcdrop\\Korvane9]\nInstallDir=" + installDir + "\n",
            readFile(dir_.file("hkcu.ini")));
  EXPECT_EQ("[Software\\kvqcdrop\\korvane9]\nInstallDir=" + installDir + "\n",
            readFile(dir_.file("hklm.ini")));
  // The folder with blanks arrived as one argument, trailing separator included.
  const std::string record = readFile(installPath_ + "demo_installer_started.txt");
  // Tabs on both sides of the path show it arrived as one argument and was not split at the blank.
  EXPECT_NE(std::string::npos,
            record.find("\t-silence\t-downloader\t-openid=406\t-path=" + installPath_ + "\t"))
      << record;
}

TEST_F(DemoProductTest, SwitchesShapeTheOutcome) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // after the installer's own arguments
    std::string envSwitches;         // KV_DEMO_INSTALLER
    // With no exit status, the case expects the child to die by SIGABRT instead.
    std::optional<int> exitStatus;   // empty: ended by SIGABRT
    std::vector<Message> messages;
    bool laidOut;
  };
  const Case cases[] = {
      {"error number",
       {"--error=1603"},
       "",
       1,
       {{kProgress, 0}, {kProgress, 10}, {kError, 1603}},
       false},
      {"error zero from the environment",
       {},
       "--error=0",
       1,
       {{kProgress, 0}, {kProgress, 10}, {kError, 0}},
       false},
      {"crash", {"--crash"}, "", std::nullopt, {{kProgress, 0}}, false},
      {"success after a delay",
       {},
       "--delay-ms=300",
       0,
       {{kProgress, 0}, {kProgress, 40}, {kProgress, 80}, {kProgress, 100}, {kSuccess, 0}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's files, so laidOut reflects this case alone.
    std::filesystem::remove_all(installPath_);
    // A fresh Receiver per case gives a new channel and child; its destructor kills a child left
    // running.
    Receiver receiver;
    ASSERT_TRUE(receiver.create(uniqueChannel()));
    std::vector<std::string> extra = c.extra;
    extra.push_back("--channel=" + uniqueChannel());
    std::vector<std::string> env = env_;
    // Replaces the KV_DEMO_INSTALLER entry from SetUp; an empty switch string leaves it as
    // "KV_DEMO_INSTALLER=".
    env.back() = "KV_DEMO_INSTALLER=" + c.envSwitches;
    ASSERT_TRUE(receiver.spawn(package_, installerArgs(extra), env));
    ASSERT_TRUE(receiver.waitForExit());
    if (c.exitStatus) {
      ASSERT_TRUE(WIFEXITED(receiver.status()));
      EXPECT_EQ(*c.exitStatus, WEXITSTATUS(receiver.status()));
    } else {
      ASSERT_TRUE(WIFSIGNALED(receiver.status()));
      EXPECT_EQ(SIGABRT, WTERMSIG(receiver.status()));
    }
    EXPECT_EQ(c.messages, receiver.messages);
    EXPECT_EQ(c.laidOut, isExecutableFile(installPath_ + "qxplayer.exe"));
  }
}

TEST_F(DemoProductTest, HangingInstallerOutlivesItsFirstProgress) {
  Receiver receiver;
  ASSERT_TRUE(receiver.create(uniqueChannel()));
  ASSERT_TRUE(
      receiver.spawn(package_, installerArgs({"--hang", "--channel=" + uniqueChannel()}), env_));
  // Waits up to 30 s for the first message, which must be the only one.
  ASSERT_TRUE(receiver.runUntil([&] { return !receiver.messages.empty(); }, 30000));
  EXPECT_EQ((std::vector<Message>{{kProgress, 0}}), receiver.messages);
  // An observation window, not a synchronisation: the installer must still be there after it.
  receiver.runUntil([&] { return receiver.exited(); }, 500);
  // The destructor then kills the still-running installer.
  EXPECT_FALSE(receiver.exited());
}

TEST_F(DemoProductTest, WithoutTheDownloaderSwitchNothingIsPosted) {
  Receiver receiver;
  ASSERT_TRUE(receiver.create(uniqueChannel()));
  ASSERT_TRUE(receiver.spawn(
      package_, {"-silence", "-path=" + installPath_, "--channel=" + uniqueChannel()}, env_));
  ASSERT_TRUE(receiver.waitForExit());
  EXPECT_EQ(0, WEXITSTATUS(receiver.status()));
  // No message at all: neither progress nor a result was posted.
  EXPECT_TRUE(receiver.messages.empty());
  EXPECT_TRUE(isExecutableFile(installPath_ + "qxplayer.exe"));
}

TEST_F(DemoProductTest, PlayerStandInRecordsItsStartAndStaysUpWithItsChild) {
  Receiver installer;
  // No channel is created; this Receiver only starts the installer and waits for it.
  ASSERT_TRUE(installer.spawn(package_, {"-silence", "-path=" + installPath_}, env_));
  ASSERT_TRUE(installer.waitForExit());
  ASSERT_TRUE(isExecutableFile(installPath_ + "qxplayer.exe"));

  // The record goes into a FIFO, so its arrival is observed without polling.
  const std::string fifo = dir_.file("record.fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // A non-blocking open of the read end succeeds before any writer exists; poll then waits for the
  // record.
  int readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(readEnd, 0);
  Receiver player;
  ASSERT_TRUE(player.spawn(
      installPath_ + "qxplayer.exe", {"package=com.example.game"},
      {"KV_DEMO_RECORD=" + fifo, "KV_DEMO_PLAYER_MS=60000", "KV_DEMO_PLAYER_CHILD=1"}));
  pollfd ready{readEnd, POLLIN, 0};
  // poll returns 1 once the player has written, 0 after 30 s without data.
  ASSERT_EQ(1, poll(&ready, 1, 30000));
  char buffer[512] = {};
  // A single read of at most 511 bytes; the buffer was zeroed.
  ssize_t got = read(readEnd, buffer, sizeof(buffer) - 1);
  close(readEnd);
  ASSERT_GT(got, 0);
  const std::string record(buffer, static_cast<size_t>(got));
  // The record must start with these fields, with the pid of the player that was spawned.
  EXPECT_EQ(0u, record.find("qxplayer.exe\tuid=" + std::to_string(getuid()) +
                            "\tpid=" + std::to_string(player.pid()) + "\tchild="))
      << record;
  EXPECT_NE(std::string::npos, record.find("\tpackage=com.example.game\n")) << record;
  // "child=" is six characters; stol reads the digits after it and stops at the next tab.
  const pid_t child = static_cast<pid_t>(std::stol(record.substr(record.find("child=") + 6)));
  // Signal 0 delivers nothing and only checks that the child process exists.
  EXPECT_EQ(0, kill(child, 0));
  EXPECT_FALSE(player.exited());
  // The player itself is killed and reaped by its Receiver's destructor.
  kill(child, SIGKILL);
}

#endif  // KV_DEMO_PACKAGE_DIR

}  // namespace
