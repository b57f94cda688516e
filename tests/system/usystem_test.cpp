#include "system/usystem.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/address_recorder.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using testing_support::TempDir;

TEST(DpiScaleTest, Table) {
  const struct {
    int height;
    int dpi;
    double scale;
  } cases[] = {
      {1440, 144, 1.5}, {1440, 192, 2.0}, {1080, 192, 1.5}, {768, 192, 1.0},  {768, 96, 1.0},
      {1440, 0, 1.0},   {1080, 96, 1.0},  {1080, 97, 1.5},  {2160, 288, 2.0}, {1079, 144, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utility::usystem::getDpiScale(c.height, c.dpi), c.scale)
        << c.height << " px @ " << c.dpi << " dpi";
}

TEST(DpiScaleTest, NoDisplayMeansNoDpiAndScaleOne) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const utility::usystem::MonitorDpi dpi = utility::usystem::getMonitorDpi();
  EXPECT_EQ(dpi.horizontal, 0);
  EXPECT_EQ(dpi.vertical, 0);
  EXPECT_EQ(utility::usystem::getDpiScale(), 1.0);
}

// A virtual 2560x1440 screen at window scale 2: the scale rule sees 1440 device pixels at 192.
TEST(DpiScaleTest, ReadsTheMonitorOfAnXServer) {
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);  // dup2 clears close-on-exec
  const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                        "2560x1440x24", "-nolisten",  "tcp", "-noreset", nullptr};
  pid_t server = -1;
  const int spawned =
      posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ready[1]);
  if (spawned != 0) {
    close(ready[0]);
    GTEST_SKIP() << "Xvfb is not available";
  }
  struct Stopper {
    pid_t pid;
    ~Stopper() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } stopper{server};
  // Xvfb writes its display number once it accepts clients (or closes the pipe on failure).
  std::string number;
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(ready[0]);
  ASSERT_FALSE(number.empty());

  setenv("DISPLAY", (":" + number).c_str(), 1);
  setenv("GDK_SCALE", "2", 1);
  setenv("GDK_BACKEND", "x11", 1);
  const utility::usystem::MonitorDpi dpi = utility::usystem::getMonitorDpi();
  const double scale = utility::usystem::getDpiScale();

  EXPECT_EQ(dpi.horizontal, 192);
  EXPECT_EQ(dpi.vertical, 192);
  EXPECT_EQ(scale, 2.0);
}

TEST(OsVersionTest, AnswersForThisSystem) {
  EXPECT_TRUE(utility::usystem::isVistaOrLater());
  EXPECT_TRUE(utility::usystem::isWin8OrLater());
  EXPECT_FALSE(utility::usystem::isWin7());
  EXPECT_FALSE(utility::usystem::isWin7());
  EXPECT_FALSE(utility::usystem::isWin10());
  EXPECT_FALSE(utility::usystem::isWin11());
  const utility::usystem::OsName os = utility::usystem::getOsName();
  EXPECT_EQ(os.code, 0);
  EXPECT_FALSE(os.name.empty());
  utsname info;
  ASSERT_EQ(uname(&info), 0);
  EXPECT_EQ(utility::usystem::getCurrentBuild(), info.release);
#if defined(__x86_64__) || defined(__aarch64__)
  EXPECT_TRUE(utility::usystem::is64BitOS());
#endif
}

TEST(OsVersionTest, PrettyNameOfOsRelease) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"NAME=\"X\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single \\ quoted'", "Single \\ quoted"},
      {"PRETTY_NAME=Bare\r\n", "Bare"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\$5 a\\\\b \\n\"", "Say \"hi\" $5 a\\b \\n"},
      {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"", "second"},
      {"# PRETTY_NAME=\"comment\"\nNAME=only", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utility::usystem::prettyNameFromOsRelease(c.text), c.name) << c.text;
}

TEST(TextTest, LocalTimeAndGuidFormats) {
  EXPECT_TRUE(std::regex_match(utility::usystem::localTimeText(),
                               std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}_\d{2}_\d{2})")));
  const std::regex guid("[0-9A-F]{8}_[0-9A-F]{4}_4[0-9a-f]{3}_[89AB][0-9A-F]{3}_[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const std::string text = utility::usystem::newGuidText();
    EXPECT_TRUE(std::regex_match(text, guid)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 8u);
}

// GIO reads the user's folders once per process: the stand-in handler is registered for the
// whole program, before any test runs.
class AddressRecorderEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    testing_support::installAddressRecorder(dir_->file("data"), recordFile());
    setenv("XDG_DATA_HOME", dir_->file("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_->file("config").c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }
  static std::string recordFile() { return dir_->file("opened.txt"); }

 private:
  static std::unique_ptr<TempDir> dir_;
};
std::unique_ptr<TempDir> AddressRecorderEnvironment::dir_;
testing::Environment* const kAddressRecorder =
    testing::AddGlobalTestEnvironment(new AddressRecorderEnvironment);

std::string recordAfter(size_t lines) {
  return testing_support::waitForRecord(
      AddressRecorderEnvironment::recordFile(), [lines](const std::string& record) {
        return static_cast<size_t>(std::count(record.begin(), record.end(), '\n')) >= lines;
      });
}

TEST(OpenUrlTest, HandsAddressesAndFoldersToTheDesktopHandler) {
  const std::string address = "https://h.example/a b;$(touch x)&q='1'";
  EXPECT_EQ(utility::usystem::openUrl("--help"), 0);
  EXPECT_EQ(utility::usystem::openUrl(""), 0);
  EXPECT_EQ(utility::usystem::openUrl("kv-unhandled-scheme:x"), 0);
  EXPECT_EQ(utility::usystem::openUrl(address), 1);
  EXPECT_EQ(recordAfter(1), address + "\n") << "one argument, no shell, refusals never reach it";

  TempDir folder;
  EXPECT_EQ(utility::usystem::openUrl(folder.path()), 1);
  EXPECT_EQ(recordAfter(2), address + "\n" + folder.path() + "\n");
}

}  // namespace
