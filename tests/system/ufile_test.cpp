/*
 * Exercises the file helpers in utility::ufile against a real temporary folder: creating folders
 * and keeping the configuration tree private, removing folders recursively without following
 * symlinks, parsing parent paths, moving and removing files, and finding user folders from
 * environment variables. The fixture tests get a fresh TempDir and LogCapture. That lets them
 * check the file system and also the exact log lines, with the function name and errno value, that
 * a failing helper writes. The TEST cases without the fixture only change and read environment
 * variables.
 */
#include "system/ufile.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LogCapture;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;
using LogLine = LogCapture::Line;

// A new fixture object is built for each TEST_F, so dir_ and log_ start fresh in every one of
// those tests.
class UfileTest : public testing::Test {
 protected:
  // Stops early when the temporary folder is missing, since every path below is built from it.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  TempDir dir_;
  LogCapture log_;
};

TEST_F(UfileTest, MakeDirCreatesMissingParentsAndAcceptsAnExistingFolderQuietly) {
  // makeDir gets a trailing slash here and must still create a, a/b and a/b/c in one call.
  const std::string nested = dir_.file("a/b/c/");
  EXPECT_TRUE(utility::ufile::makeDir(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  // Calling it again on an existing folder, with or without the slash, succeeds, and the empty log
  // shows it is not handled as an error.
  EXPECT_TRUE(utility::ufile::makeDir(nested));
  EXPECT_TRUE(utility::ufile::makeDir(dir_.file("a")));
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(UfileTest, MakeDirKeepsTheConfigurationFolderPrivate) {
  const std::string config = dir_.file("cfg");
  // With the umask at 022 a plain folder would get 0755, so any 0700 found below comes from
  // makeDir itself.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const mode_t previousMask = ::umask(022);
  EXPECT_TRUE(utility::ufile::makeDir(config + "/downloader/log_copy/"));
  // cfg-like shares the text prefix cfg but is a sibling, so it must keep 0755: the private rule
  // follows path components, not string prefixes.
  EXPECT_TRUE(utility::ufile::makeDir(dir_.file("cfg-like/games")));
  ::umask(previousMask);
  unsetenv("XDG_CONFIG_HOME");
  // Returns only the permission bits, or 0 when stat fails, so a missing folder can never match an
  // expected mode.
  auto mode = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  };
  // The empty suffix checks the configuration folder itself, which makeDir also created with 0700.
  for (const char* below : {"", "/downloader", "/downloader/log_copy"})
    EXPECT_EQ(mode(config + below), 0700u) << below;
  EXPECT_EQ(mode(dir_.file("cfg-like")), 0755u);
  EXPECT_EQ(mode(dir_.file("cfg-like/games")), 0755u);
}

TEST_F(UfileTest, MakeDirBelowAFileFailsWithTheError) {
  writeFile(dir_.file("file"), "x");
  // A parent that is a regular file fails with ENOTDIR; naming the file itself fails with EEXIST,
  // so an existing non-folder is not accepted the way an existing folder is.
  EXPECT_FALSE(utility::ufile::makeDir(dir_.file("file/sub")));
  EXPECT_FALSE(utility::ufile::makeDir(dir_.file("file")));  // a file is not a folder
  const std::vector<LogLine> lines = log_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].function, "utility::ufile::makeDir");
  EXPECT_EQ(lines[0].message, "make dir failed! error = " + std::to_string(ENOTDIR) + ".");
  EXPECT_EQ(lines[1].message, "make dir failed! error = " + std::to_string(EEXIST) + ".");
}

TEST_F(UfileTest, RemoveDirRemovesANestedTree) {
  const std::string root = dir_.file("tree");
  // Three folder levels, an empty folder and files at each depth make removal empty every child
  // before its parent.
  ASSERT_TRUE(utility::ufile::makeDir(root + "/x/y/z"));
  ASSERT_TRUE(utility::ufile::makeDir(root + "/empty"));
  writeFile(root + "/top.txt", "1");
  writeFile(root + "/x/mid.txt", "2");
  writeFile(root + "/x/y/z/deep.txt", "3");
  EXPECT_TRUE(utility::ufile::removeDir(root));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(UfileTest, RemoveDirDeletesSymlinksWithoutFollowingThem) {
  const std::string outside = dir_.file("outside");
  ASSERT_TRUE(utility::ufile::makeDir(outside + "/keep"));
  writeFile(outside + "/keep/precious.txt", "keep me");
  const std::string root = dir_.file("tree");
  ASSERT_TRUE(utility::ufile::makeDir(root + "/sub"));
  // Three kinds of link: a folder link inside the tree, a file link inside the tree, and a link
  // given as the root.
  fs::create_directory_symlink(outside, root + "/sub/link");
  fs::create_symlink(outside + "/keep/precious.txt", root + "/filelink");
  fs::create_directory_symlink(outside, dir_.file("rootlink"));

  // The folder named by a symlink (also with a trailing '/') is not entered.
  EXPECT_FALSE(utility::ufile::removeDir(dir_.file("rootlink/")));
  // Succeeds by unlinking both links inside the tree; precious.txt surviving shows that neither
  // link was followed.
  EXPECT_TRUE(utility::ufile::removeDir(root));

  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(readFile(outside + "/keep/precious.txt"), "keep me");
}

TEST_F(UfileTest, RemoveDirSkipsWhatItCannotDeleteAndReportsTheFolderKept) {
  // Root ignores the missing write bit, so the locked folder would be emptied and the test would
  // prove nothing.
  if (geteuid() == 0)
    GTEST_SKIP() << "permissions do not stop root";
  const std::string root = dir_.file("tree");
  ASSERT_TRUE(utility::ufile::makeDir(root + "/locked"));
  writeFile(root + "/locked/stuck.txt", "1");
  writeFile(root + "/free.txt", "2");
  // 0555 keeps the entries of locked from being unlinked while removeDir can still list them.
  chmod((root + "/locked").c_str(), 0555);

  // The failure does not stop the walk: free.txt is still deleted, which is checked once write
  // permission is back.
  EXPECT_FALSE(utility::ufile::removeDir(root));
  chmod((root + "/locked").c_str(), 0755);
  EXPECT_FALSE(fs::exists(root + "/free.txt"));
  EXPECT_TRUE(fs::exists(root + "/locked/stuck.txt"));
  std::vector<std::string> messages;
  for (const LogLine& line : log_.lines()) {
    EXPECT_EQ(line.function, "utility::ufile::removeDir");
    messages.push_back(line.message);
  }
  // Traced order: stuck.txt fails with EACCES, then locked cannot go because it still holds that
  // file, then root fails for the same reason, giving one file error and two ENOTEMPTY lines.
  const std::string notEmpty = "RemoveDirectory error = " + std::to_string(ENOTEMPTY);
  EXPECT_EQ(messages,
            (std::vector<std::string>{"DeleteFile fileName = " + root +
                                          "/locked/stuck.txt error = " + std::to_string(EACCES),
                                      notEmpty, notEmpty}));
}

TEST_F(UfileTest, RemoveDirOfAMissingFolderLogsAndFails) {
  // A missing root is reported like an undeletable folder, with ENOENT in place of ENOTEMPTY.
  EXPECT_FALSE(utility::ufile::removeDir(dir_.file("missing")));
  const std::vector<LogLine> lines = log_.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].function, "utility::ufile::removeDir");
  EXPECT_EQ(lines[0].message, "RemoveDirectory error = " + std::to_string(ENOENT));
}

TEST(GetParentDirTest, Table) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/home/u/folder/", "/home/u/"},
      {"/home/u/folder", "/home/u/"},
      {"/home/u/file.txt", "/home/u/"},
      {"/top", "/"},
      {"/", ""},
      {"", ""},
      {"a", ""},
      {"a/", ""},
      {"rel/file", "rel/"},
      {"C:\\dir\\sub\\", "C:\\dir\\"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utility::ufile::getParentDir(c.path), c.parent) << c.path;
}

TEST_F(UfileTest, MoveFileRenamesAndReplacesOnlyWhenAsked) {
  ASSERT_TRUE(utility::ufile::makeDir(dir_.file("from")));
  ASSERT_TRUE(utility::ufile::makeDir(dir_.file("to")));
  const std::string source = dir_.file("from/pkg.bin");
  const std::string target = dir_.file("to/pkg.bin");
  writeFile(source, "new");
  writeFile(target, "old");

  // COPY_ALLOWED alone does not allow overwriting: the move fails with EEXIST, the target keeps
  // old, and the log prints the flag as the number 2.
  EXPECT_FALSE(utility::ufile::moveFile(source, target, utility::ufile::MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(readFile(target), "old");
  const std::vector<LogLine> lines = log_.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].function, "utility::ufile::moveFile");
  EXPECT_EQ(lines[0].message, "move file from [ " + source + " ] to [ " + target +
                                  " ] flag = 2 failed! error = " + std::to_string(EEXIST) + ".");

  // Only REPLACE_EXISTING lets the move overwrite the target, and afterwards the source is gone.
  EXPECT_TRUE(utility::ufile::moveFile(source, target, utility::ufile::MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(readFile(target), "new");
  EXPECT_FALSE(fs::exists(source));
}

// Needs a second file system; /dev/shm is one on most machines.
TEST_F(UfileTest, MoveFileAcrossFileSystemsCopiesOnlyWhenAllowed) {
  struct stat here, there;
  // Skips unless the temporary folder and the shared-memory folder are on different devices, since
  // only then does a plain rename fail and a copy become necessary.
  if (stat(dir_.path().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system";
  char pattern[] = "/dev/shm/kvtest-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string otherDir = pattern;
  // Removes the second folder on scope exit, also when an ASSERT returns early.
  struct Cleanup {
    std::string path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{otherDir};
  const std::string source = otherDir + "/pkg.bin";
  const std::string target = dir_.file("pkg.bin");
  const std::string content(300000, 'k');
  writeFile(source, content);
  // The unusual mode 0751 on a 300000-byte file lets the test check both that all content is
  // copied and that the permission bits carry over.
  chmod(source.c_str(), 0751);

  // Without COPY_ALLOWED the cross-device move fails and leaves the source in place.
  EXPECT_FALSE(utility::ufile::moveFile(source, target, utility::ufile::MOVEFILE_NONE));
  EXPECT_TRUE(fs::exists(source));
  EXPECT_TRUE(utility::ufile::moveFile(source, target, utility::ufile::MOVEFILE_COPY_ALLOWED));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(readFile(target), content);
  struct stat moved;
  ASSERT_EQ(stat(target.c_str(), &moved), 0);
  EXPECT_EQ(moved.st_mode & 0777, 0751u);
  // Nothing but the file itself is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(UfileTest, RemoveFileAndFileExists) {
  const std::string file = dir_.file("f");
  writeFile(file, "x");
  EXPECT_TRUE(utility::ufile::fileExists(file));
  // fileExists is true for a folder too, not only for regular files.
  EXPECT_TRUE(utility::ufile::fileExists(dir_.path()));
  EXPECT_TRUE(utility::ufile::removeFile(file));
  EXPECT_FALSE(utility::ufile::fileExists(file));
  // Removing the file again fails; that is the only log line, so the successful removal wrote
  // nothing.
  EXPECT_FALSE(utility::ufile::removeFile(file));
  const std::vector<LogLine> lines = log_.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].function, "utility::ufile::removeFile");
  EXPECT_EQ(lines[0].message,
            "removeFile file from [ " + file + " ] error = " + std::to_string(ENOENT) + ".");
}

TEST(AppDataPathTest, PrefersAnAbsoluteXdgConfigHomeElseHomeConfig) {
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_CONFIG_HOME", "/cfg/here/", 1);
  // An absolute XDG_CONFIG_HOME is used with its trailing slash dropped; getAppDataDir gives the
  // same path with exactly one slash added.
  EXPECT_EQ(utility::ufile::getAppDataPath(), "/cfg/here");
  EXPECT_EQ(utility::ufile::getAppDataDir(), "/cfg/here/");
  // A relative value is ignored as if unset, so the result falls back to HOME plus /.config.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(utility::ufile::getAppDataPath(), "/home/someone/.config");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(utility::ufile::getAppDataDir(), "/home/someone/.config/");
}

TEST(CacheFolderTest, PrefersAnAbsoluteXdgCacheHomeElseHomeCache) {
  // Keeps HOME and XDG_CACHE_HOME, with nullopt for an unset one, so the loop at the end can
  // restore or unset each of them.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : {"HOME", "XDG_CACHE_HOME"}) {
    const char* value = getenv(name);
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  setenv("HOME", "/home/someone", 1);
  // Both trailing slashes are dropped: /cache/here// gives /cache/here.
  setenv("XDG_CACHE_HOME", "/cache/here//", 1);
  EXPECT_EQ(utility::ufile::getCacheFolder(), "/cache/here");
  setenv("XDG_CACHE_HOME", "relative", 1);
  EXPECT_EQ(utility::ufile::getCacheFolder(), "/home/someone/.cache");
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(utility::ufile::getCacheFolder(), "/home/someone/.cache");
  for (const auto& [name, value] : saved) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

TEST(HomeFolderTest, IsAnAbsoluteHomeWithoutTrailingSlashElseTheUserDatabase) {
  const char* saved = getenv("HOME");
  const std::string savedHome = saved ? saved : "";
  // Repeated trailing slashes are trimmed, but a bare / stays /, not an empty string.
  setenv("HOME", "/home/someone//", 1);
  EXPECT_EQ(utility::ufile::homeFolder(), "/home/someone");
  setenv("HOME", "/", 1);
  EXPECT_EQ(utility::ufile::homeFolder(), "/");
  setenv("HOME", "relative", 1);
  // A relative HOME is ignored and the answer comes from the user database; it is only checked to
  // be absolute, since rfind from position 0 tests for a leading slash.
  const std::string fromDatabase = utility::ufile::homeFolder();
  EXPECT_EQ(fromDatabase.rfind('/', 0), 0u) << fromDatabase;
  if (saved)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST(ModuleDirTest, IsTheFolderOfThisExecutable) {
  const std::string dir = utility::ufile::getModuleDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // The folder plus the short program name must equal the target of /proc/self/exe, so the folder
  // comes from the running executable and ends in one slash.
  EXPECT_EQ(fs::path(dir + program_invocation_short_name), fs::read_symlink("/proc/self/exe"));
}

}  // namespace
