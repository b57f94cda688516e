/*
 * Checks the utility::usystem helpers on the running system: the OS version checks and name,
 * parsing of os-release text, time and GUID text formats, and openUrl. A global test environment
 * is registered before any test runs. It points XDG_DATA_HOME and XDG_CONFIG_HOME at a temporary
 * folder and installs an address recorder there, and recordAfter reads what that recorder wrote.
 */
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

TEST(OsVersionTest, AnswersForThisSystem) {
  EXPECT_TRUE(utility::usystem::isVistaOrLater());
  EXPECT_TRUE(utility::usystem::isWin8OrLater());
  EXPECT_FALSE(utility::usystem::isWin7());
  EXPECT_FALSE(utility::usystem::isWin7());
  EXPECT_FALSE(utility::usystem::isWin10());
  EXPECT_FALSE(utility::usystem::isWin11());
  // On this platform getOsName reports code 0 with a non-empty name, and getCurrentBuild is the
  // kernel release that uname gives.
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
  // The last PRETTY_NAME wins, single quotes are taken literally, a trailing CR is trimmed,
  // backslash escapes before a quote, dollar or backslash inside double quotes are resolved while
  // \n stays as written, and a commented or missing key gives an empty string.
  for (const auto& c : cases)
    EXPECT_EQ(utility::usystem::prettyNameFromOsRelease(c.text), c.name) << c.text;
}

TEST(TextTest, LocalTimeAndGuidFormats) {
  EXPECT_TRUE(std::regex_match(utility::usystem::localTimeText(),
                               std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}_\d{2}_\d{2})")));
  // Expects hex groups joined by underscores, with version digit 4 and a variant digit from 8 to
  // B; eight distinct results show each call makes new text.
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
    // dir_ is static so recordFile, and through it recordAfter, can reach the folder without an
    // environment object.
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
// Registering during static initialisation makes the environment set up before the first test;
// gtest owns the object.
testing::Environment* const kAddressRecorder =
    testing::AddGlobalTestEnvironment(new AddressRecorderEnvironment);

// The predicate counts newline characters, so recordAfter(2) is satisfied once two records have
// been written.
std::string recordAfter(size_t lines) {
  return testing_support::waitForRecord(
      AddressRecorderEnvironment::recordFile(), [lines](const std::string& record) {
        return static_cast<size_t>(std::count(record.begin(), record.end(), '\n')) >= lines;
      });
}

TEST(OpenUrlTest, HandsAddressesAndFoldersToTheDesktopHandler) {
  const std::string address = "https://h.example/a b;$(touch x)&q='1'";
  // Option-like, empty and unhandled-scheme inputs return 0, and the single record below proves
  // none of them reached the handler.
  EXPECT_EQ(utility::usystem::openUrl("--help"), 0);
  EXPECT_EQ(utility::usystem::openUrl(""), 0);
  EXPECT_EQ(utility::usystem::openUrl("kv-unhandled-scheme:x"), 0);
  EXPECT_EQ(utility::usystem::openUrl(address), 1);
  EXPECT_EQ(recordAfter(1), address + "\n") << "one argument, no shell, refusals never reach it";

  TempDir folder;
  // A local folder path is accepted too and shows up as the second record.
  EXPECT_EQ(utility::usystem::openUrl(folder.path()), 1);
  EXPECT_EQ(recordAfter(2), address + "\n" + folder.path() + "\n");
}

}  // namespace
