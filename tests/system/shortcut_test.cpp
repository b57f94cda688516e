/*
 * Tests desktop launchers. createShortcut writes a .desktop file into the user's desktop folder
 * and createMenuEntry writes one into the applications folder; resolveShortcutFromFile reads a
 * launcher back and gives the target of its Exec line, or an error code. The fixture points HOME
 * and XDG_CONFIG_HOME at a temporary home and unsets XDG_DATA_HOME, so every folder lookup stays
 * inside that home; it restores the saved values afterwards. The tests cover finding the desktop
 * folder through user-dirs.dirs, quoting that survives a round trip, file modes, in-place
 * replacement, names that would leave the folder, and malformed launchers.
 */
#include "system/shortcut.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "system/glib_ptr.h"

namespace {

// Binary mode keeps the bytes as given, so a launcher holding NUL and non-text bytes reaches the
// file unchanged.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A private home (and configuration folder) for the test's lifetime.
class ShortcutTest : public testing::Test {
 protected:
  // Values are saved before anything is changed, so TearDown can put back what the test run
  // started with.
  void SetUp() override {
    saveEnv("HOME");
    saveEnv("XDG_CONFIG_HOME");
    saveEnv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() + "/.config").c_str(), 1);
    // Made so tests can write user-dirs.dirs into it.
    std::filesystem::create_directories(home_.path() + "/.config");
  }
  // An empty saved value means unset, so a variable that was set to an empty string also comes
  // back unset.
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
  // Pairs of variable name and prior value, with an empty string for unset.
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The umask can only be read by setting it, so the old mask is put back at once; tests compare
// created file modes against it.
mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// With no user-dirs.dirs the desktop is HOME/Desktop/; every result ends in '/'.
TEST_F(ShortcutTest, DesktopFolderFromUserDirsElseDesktop) {
  EXPECT_EQ(helper::disk::desktopFolder(), home_.path() + "/Desktop/");
  // Each file replaces the last one, read again on every call.
  const struct {
    const char* userDirs;
    std::string expected;
  } cases[] = {
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
       home_.path() + "/Schreibtisch/"},
      {"  XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", home_.path() + "/Bureau/"},
      {"XDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk/"},
      // The user's way of saying "no desktop folder": the home folder is the desktop.
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", home_.path() + "/"},
  };
  const std::string userDirs = home_.path() + "/.config/user-dirs.dirs";
  for (const auto& c : cases) {
    writeFile(userDirs, c.userDirs);
    EXPECT_EQ(helper::disk::desktopFolder(), c.expected) << c.userDirs;
  }
  // Removing the file brings back the default, so nothing read from it was cached.
  std::filesystem::remove(userDirs);
  EXPECT_EQ(helper::disk::desktopFolder(), home_.path() + "/Desktop/");
}

// The target's blanks, quote, '$', '%' and backslash must come back unchanged through the
// launcher's quoting.
TEST_F(ShortcutTest, CreateThenResolveRoundTrip) {
  // Blanks, quotes, '$', '%' and a backslash must all survive the launcher's quoting.
  const std::string target = home_.path() + "/Korvane 9/q\"x$p%1\\player";
  helper::disk::createShortcut("Korvane模拟器9", "/opt/icon.ico", home_.path() + "/Korvane 9/",
                               target, "-pkg \"com.game app\" --flag");
  const std::string launcher = home_.path() + "/Desktop/Korvane模拟器9.desktop";
  struct stat info {};
  ASSERT_EQ(::stat(launcher.c_str(), &info), 0);
  // The launcher is made executable: 0755 less the umask.
  EXPECT_EQ(info.st_mode & 07777, 0755 & ~currentUmask());
  // The trust mark needs the desktop's metadata store; where there is none the launcher was
  // still written above.
  utility::GObjectPtr<GFile> file(g_file_new_for_path(launcher.c_str()));
  utility::GObjectPtr<GFileInfo> attributes(
      g_file_query_info(file.get(), "metadata::trusted", G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  // Checked only where the attribute could be read.
  if (attributes && g_file_info_has_attribute(attributes.get(), "metadata::trusted")) {
    EXPECT_STREQ(g_file_info_get_attribute_string(attributes.get(), "metadata::trusted"), "true");
  }
  std::string resolved;
  ASSERT_EQ(utility::usystem::resolveShortcutFromFile(launcher, resolved),
            utility::usystem::kShortcutResolved);
  EXPECT_EQ(resolved, target);

  // Replaced in place.
  helper::disk::createShortcut("Korvane模拟器9", "", "", "/opt/other", "");
  ASSERT_EQ(utility::usystem::resolveShortcutFromFile(launcher, resolved), 0);
  EXPECT_EQ(resolved, "/opt/other");

  // A FIFO named like a launcher is refused at once instead of blocking the reader.
  const std::string fifo = home_.path() + "/Desktop/fifo.desktop";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(utility::usystem::resolveShortcutFromFile(fifo, resolved),
            utility::usystem::kShortcutNoTarget);
}

// applicationsFolder uses XDG_DATA_HOME only when it is absolute, and ends the result in a single
// '/' whether or not the variable does.
TEST_F(ShortcutTest, MenuEntryIsReplacedNeverDuplicated) {
  const std::string folder = home_.path() + "/.local/share/applications/";
  EXPECT_EQ(helper::disk::applicationsFolder(), folder);
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(helper::disk::applicationsFolder(), folder);
  ::setenv("XDG_DATA_HOME", (home_.path() + "/data/").c_str(), 1);
  EXPECT_EQ(helper::disk::applicationsFolder(), home_.path() + "/data/applications/");
  ::unsetenv("XDG_DATA_HOME");

  ASSERT_TRUE(helper::disk::createMenuEntry("Game 1", "/opt/g.ico", "/opt/", "/opt/first", "a"));
  ASSERT_TRUE(helper::disk::createMenuEntry("Game 1", "/opt/g.ico", "/opt/", "/opt/second", "b"));
  // A name that would leave the applications folder is refused.
  EXPECT_FALSE(helper::disk::createMenuEntry("../Game", "", "", "/opt/x", ""));
  std::vector<std::string> entries;
  // Only one file, named with kMenuEntryPrefix, is in the folder, and it holds the second target:
  // the entry was replaced, not added.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    entries.push_back(entry.path().filename());
  const std::string name = std::string(helper::disk::kMenuEntryPrefix) + "Game 1.desktop";
  EXPECT_EQ(entries, std::vector<std::string>{name});
  std::string target;
  ASSERT_EQ(utility::usystem::resolveShortcutFromFile(folder + name, target), 0);
  EXPECT_EQ(target, "/opt/second");

  // Folders that were missing are private; the entry itself is an ordinary readable file.
  struct stat info {};
  // Folders that had to be made are 0700 less the umask, while the entry is 0644 less the umask
  // and not executable.
  ASSERT_EQ(::stat((home_.path() + "/.local").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700 & ~currentUmask());
  ASSERT_EQ(::stat((folder + name).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644 & ~currentUmask());
}

TEST_F(ShortcutTest, WrittenLaunchersPassTheValidator) {
  utility::GCharPtr validator(g_find_program_in_path("desktop-file-validate"));
  if (!validator)
    GTEST_SKIP() << "desktop-file-validate is not installed";
  const std::string work = home_.path() + "/Korvane 9/";
  helper::disk::createShortcut("Korvane模拟器9", work + "data/a.ico", work, work + "qxplayer.exe",
                               "package=com.a");
  ASSERT_TRUE(helper::disk::createMenuEntry("Korvane模拟器9", work + "data/a.ico", work,
                                            work + "qxplayer.exe", "package=com.a"));
  for (const std::string& path : {home_.path() + "/Desktop/Korvane模拟器9.desktop",
                                  helper::disk::applicationsFolder() +
                                      helper::disk::kMenuEntryPrefix + "Korvane模拟器9.desktop"}) {
    const gchar* argv[] = {validator.get(), path.c_str(), nullptr};
    gchar* rawOutput = nullptr;
    gint status = 0;
    // stdout is captured and stderr discarded; a valid file gives exit status 0 and no output.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                             G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &rawOutput, nullptr,
                             &status, nullptr));
    utility::GCharPtr output(rawOutput);
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << path << "\n" << output.get();
    EXPECT_STREQ(output.get(), "") << path;
  }
}

// "../escape" and ".." would leave or misname the desktop launcher, so neither is written. A name
// with a line break is still written, and the line break in its target is escaped so no extra Exec
// line appears.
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

// The .desktop extension is matched regardless of case. Another extension, or a file named only
// ".desktop", gives kShortcutNotLauncher. A missing group, a missing or empty Exec, an unclosed
// quote, non-text content or a missing file gives kShortcutNoTarget. On any failure the out string
// is left unchanged.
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
  // A quoted Exec yields the path without its quotes, and the %U after it is dropped.
  EXPECT_EQ(utility::usystem::resolveShortcutFromFile(dir + "quoted.desktop", target), 0);
  EXPECT_EQ(target, "/opt/a b/c");
}

}  // namespace
