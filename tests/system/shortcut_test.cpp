#include "system/shortcut.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A private home (and configuration folder) for the test's lifetime.
class ShortcutTest : public testing::Test {
 protected:
  void SetUp() override {
    saveEnv("HOME");
    saveEnv("XDG_CONFIG_HOME");
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() + "/.config").c_str(), 1);
    std::filesystem::create_directories(home_.path() + "/.config");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value.empty())
        ::unsetenv(name.c_str());
      else
        ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  void saveEnv(const char* name) {
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? value : "");
  }

  testing_support::TempDir home_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(ShortcutTest, DesktopFolderFromUserDirsElseDesktop) {
  EXPECT_EQ(helper::disk::desktopFolder(), home_.path() + "/Desktop/");
  writeFile(home_.path() + "/.config/user-dirs.dirs",
            "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(helper::disk::desktopFolder(), home_.path() + "/Schreibtisch/");
}

TEST_F(ShortcutTest, CreateThenResolveRoundTrip) {
  // Blanks, quotes, '$', '%' and a backslash must all survive the launcher's quoting.
  const std::string target = home_.path() + "/Korvane 9/q\"x$p%1\\player";
  helper::disk::createShortcut("Korvane模拟器9", "/opt/icon.ico", home_.path() + "/Korvane 9/",
                               target, "-pkg \"com.game app\" --flag");
  const std::string launcher = home_.path() + "/Desktop/Korvane模拟器9.desktop";
  struct stat info {};
  ASSERT_EQ(::stat(launcher.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  std::string resolved;
  ASSERT_EQ(utility::usystem::resolveShortcutFromFile(launcher, resolved),
            utility::usystem::kShortcutResolved);
  EXPECT_EQ(resolved, target);

  // Replaced in place.
  helper::disk::createShortcut("Korvane模拟器9", "", "", "/opt/other", "");
  ASSERT_EQ(utility::usystem::resolveShortcutFromFile(launcher, resolved), 0);
  EXPECT_EQ(resolved, "/opt/other");
}

TEST_F(ShortcutTest, NamesThatLeaveTheDesktopAreRefused) {
  helper::disk::createShortcut("../escape", "", "", "/opt/x", "");
  helper::disk::createShortcut("..", "", "", "/opt/x", "");
  helper::disk::createShortcut("line\nExec=evil", "", "", "/opt/x\nExec=/bin/evil", "");
  EXPECT_FALSE(std::filesystem::exists(home_.path() + "/escape.desktop"));
  EXPECT_FALSE(std::filesystem::exists(home_.path() + "/Desktop/...desktop"));
  // A line break in a value is written escaped: the launcher still runs only its target.
  std::string resolved;
  EXPECT_EQ(utility::usystem::resolveShortcutFromFile(
                home_.path() + "/Desktop/line\nExec=evil.desktop", resolved),
            0);
  EXPECT_EQ(resolved, "/opt/x\nExec=/bin/evil");
}

TEST_F(ShortcutTest, MalformedLaunchersAreRejected) {
  const std::string dir = home_.path() + "/";
  struct Case {
    std::string name;
    std::string content;
    int expected;
  };
  const std::vector<Case> cases = {
      {"upper.DESKTOP", "[Desktop Entry]\nExec=/opt/a\n", 0},
      {"quoted.desktop", "[Desktop Entry]\nExec=\"/opt/a b/c\" %U\n", 0},
      {"a.lnk", "[Desktop Entry]\nExec=/opt/a\n", utility::usystem::kShortcutNotLauncher},
      {".desktop", "[Desktop Entry]\nExec=/opt/a\n", utility::usystem::kShortcutNotLauncher},
      {"binary.desktop", std::string("\x00\x01\xff\xfe garbage", 13),
       utility::usystem::kShortcutNoTarget},
      {"nogroup.desktop", "Exec=/opt/a\n", utility::usystem::kShortcutNoTarget},
      {"otherGroup.desktop", "[Other]\nExec=/opt/a\n", utility::usystem::kShortcutNoTarget},
      {"noexec.desktop", "[Desktop Entry]\nName=x\n", utility::usystem::kShortcutNoTarget},
      {"emptyexec.desktop", "[Desktop Entry]\nExec=\n", utility::usystem::kShortcutNoTarget},
      {"openquote.desktop", "[Desktop Entry]\nExec=\"/opt/a\n",
       utility::usystem::kShortcutNoTarget},
  };
  for (const Case& c : cases) {
    writeFile(dir + c.name, c.content);
    std::string target = "unchanged";
    EXPECT_EQ(utility::usystem::resolveShortcutFromFile(dir + c.name, target), c.expected)
        << c.name;
    if (c.expected != 0) {
      EXPECT_EQ(target, "unchanged") << c.name;
    }
  }
  std::string target;
  EXPECT_EQ(utility::usystem::resolveShortcutFromFile(dir + "missing.desktop", target),
            utility::usystem::kShortcutNoTarget);
  EXPECT_EQ(utility::usystem::resolveShortcutFromFile(dir + "quoted.desktop", target), 0);
  EXPECT_EQ(target, "/opt/a b/c");
}

}  // namespace
