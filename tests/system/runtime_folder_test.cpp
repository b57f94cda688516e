#include "system/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using utility::usystem::privateRuntimeFolder;

// Sets (null: unsets) an environment variable for the object's lifetime, so nothing here meets
// the user's real folders.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name))
      saved_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_)
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

class RuntimeFolderTest : public ::testing::Test {
 protected:
  // `name` in the test's folder, made 0700.
  std::string privateFolder(const std::string& name) {
    const std::string path = temp_.file(name);
    fs::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
  }

  testing_support::TempDir temp_;
};

TEST_F(RuntimeFolderTest, FoldersOthersCouldReachAreRefusedFromBothSources) {
  struct Case {
    const char* what;
    // Makes the thing at `path`; false when it cannot be made here (not root).
    std::function<bool(const std::string& path)> make;
    const char* reason;
  };
  const std::string target = privateFolder("target");
  const Case cases[] = {
      {"open mode",
       [](const std::string& p) {
         return ::mkdir(p.c_str(), 0755) == 0 && ::chmod(p.c_str(), 0755) == 0;
       },
       "is open to other users (mode 0755)"},
      {"group only",
       [](const std::string& p) {
         return ::mkdir(p.c_str(), 0700) == 0 && ::chmod(p.c_str(), 0710) == 0;
       },
       "is open to other users (mode 0710)"},
      {"symbolic link to a private folder",
       [&](const std::string& p) { return ::symlink(target.c_str(), p.c_str()) == 0; },
       "is a symbolic link"},
      {"file",
       [](const std::string& p) {
         testing_support::writeFile(p, "x");
         return true;
       },
       "is not a folder"},
      {"another user's folder",
       [](const std::string& p) {
         return ::getuid() == 0 && ::mkdir(p.c_str(), 0700) == 0 &&
                ::chown(p.c_str(), 65534, 65534) == 0;
       },
       "is owned by another user (uid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As $XDG_RUNTIME_DIR, and as the fallback in the user's cache folder found made (by a
    // program of the user's own: nobody else can write there).
    const std::string runtime = temp_.file(std::string("xdg-") + c.what);
    const std::string cache = privateFolder(std::string("cache-") + c.what);
    if (!c.make(runtime) || !c.make(cache + "/kv-runtime")) {
      EXPECT_NE(::getuid(), 0u) << "root can make every case";
      continue;
    }
    utility::UserText error;
    EXPECT_EQ(privateRuntimeFolder(runtime.c_str(), "/unused", error), "");
    EXPECT_THAT(error.english, HasSubstr("the runtime folder " + runtime + " " + c.reason));
    EXPECT_EQ(privateRuntimeFolder(nullptr, cache, error), "");
    EXPECT_THAT(error.english,
                HasSubstr("the runtime folder " + cache + "/kv-runtime " + c.reason));
  }

  utility::UserText error;
  EXPECT_EQ(privateRuntimeFolder("relative/run", "/unused", error), "");
  EXPECT_THAT(error.english, HasSubstr("XDG_RUNTIME_DIR is not an absolute path"));
  EXPECT_EQ(privateRuntimeFolder(temp_.file("missing").c_str(), "/unused", error), "");
  EXPECT_THAT(error.english, HasSubstr("cannot be used"));
  EXPECT_FALSE(fs::exists(temp_.file("missing"))) << "the login session makes that folder";
}

TEST_F(RuntimeFolderTest, PrivateFolderIsUsedAndTheFallbackIsMadePrivate) {
  const std::string runtime = privateFolder("run");
  utility::UserText error;
  EXPECT_EQ(privateRuntimeFolder(runtime.c_str(), "/unused", error), runtime + "/");
  EXPECT_EQ(privateRuntimeFolder((runtime + "//").c_str(), "/unused", error), runtime + "/");
  EXPECT_EQ(error.english, "");

  // Unset or empty: a folder in the user's cache folder, made on first use with the cache folder
  // itself when a fresh home has none yet.
  const std::string cache = temp_.file("home/.cache");
  const std::string made = cache + "/kv-runtime/";
  EXPECT_EQ(privateRuntimeFolder(nullptr, cache + "/", error), made) << error.english;
  EXPECT_EQ(privateRuntimeFolder("", cache, error), made) << error.english;
  for (const std::string& folder : {cache, made}) {
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    EXPECT_EQ(info.st_uid, ::geteuid());
  }

  // The environment's own cache folder is the one taken.
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv cacheHome("XDG_CACHE_HOME", cache.c_str());
  std::string englishError;
  EXPECT_EQ(privateRuntimeFolder(englishError), made) << englishError;
}

// With no runtime folder from the session, a name in a folder others can write in would be
// theirs to take first; the fallback is refused unless its cache folder is this user's alone.
TEST_F(RuntimeFolderTest, TheFallbackNeedsACacheFolderOfThisUserAlone) {
  const std::string file = temp_.file("file");
  testing_support::writeFile(file, "x");
  const struct {
    const char* what;
    std::string cache;
    mode_t mode;  // 0: left as it is
    uid_t owner;  // for root to set
    gid_t group;  // for root to set
    const char* reason;
  } cases[] = {
      {"shared like /tmp", privateFolder("sticky"), 01777, ::geteuid(), ::getegid(), "mode 1777"},
      {"another group may write", privateFolder("group"), 0770, ::geteuid(), 65534, "mode 0770"},
      {"others may write", privateFolder("others"), 0703, ::geteuid(), ::getegid(), "mode 0703"},
      {"another user's", privateFolder("theirs"), 0700, 65534, 65534, "owner uid 65534"},
      {"a file", file, 0, ::geteuid(), ::getegid(), "kv-runtime cannot be made: Not a directory"},
      {"no home", "", 0, ::geteuid(), ::getegid(),
       "XDG_RUNTIME_DIR is unset and no home folder is known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mode != 0) {
      ASSERT_EQ(::chmod(c.cache.c_str(), c.mode), 0);
    }
    if ((c.owner != ::geteuid() || c.group != ::getegid()) &&
        (::geteuid() != 0 || ::chown(c.cache.c_str(), c.owner, c.group) != 0))
      continue;  // only root can give a folder away
    utility::UserText error;
    EXPECT_EQ(privateRuntimeFolder(nullptr, c.cache, error), "");
    EXPECT_THAT(error.english, HasSubstr(c.reason));
    EXPECT_FALSE(fs::exists(c.cache + "/kv-runtime"));
  }
  // A user's own group may write (a private group, umask 002): still private.
  const std::string ownGroup = privateFolder("own-group");
  ASSERT_EQ(::chmod(ownGroup.c_str(), 0770), 0);
  utility::UserText error;
  EXPECT_EQ(privateRuntimeFolder(nullptr, ownGroup, error), ownGroup + "/kv-runtime/")
      << error.english;
}

TEST_F(RuntimeFolderTest, SocketAddressesThatDoNotFitFailClearly) {
  const std::string runtime = privateFolder("addr");
  ScopedEnv scoped("XDG_RUNTIME_DIR", runtime.c_str());
  sockaddr_un address;
  socklen_t length = 0;
  std::string error;
  // A path of 107 bytes still fits with its terminator, one more does not.
  const size_t room = sizeof(address.sun_path) - 1 - (runtime.size() + 1);
  ASSERT_TRUE(
      utility::usystem::runtimeSocketAddress(std::string(room, 'n'), &address, &length, error))
      << error;
  EXPECT_EQ(std::string(address.sun_path), runtime + "/" + std::string(room, 'n'));
  EXPECT_FALSE(
      utility::usystem::runtimeSocketAddress(std::string(room + 1, 'n'), &address, &length, error));
  EXPECT_THAT(error, HasSubstr("is too long (108 bytes, at most 107)"));
  for (const char* name : {"", "a/b"})
    EXPECT_FALSE(utility::usystem::runtimeSocketAddress(name, &address, &length, error)) << name;
}

TEST_F(RuntimeFolderTest, AFolderTooLongForTheProgramsSocketNamesIsRefused) {
  using utility::usystem::kRuntimeSocketNameRoom;
  // The longest folder path, '/' included, that leaves the names their room in 107 bytes.
  const size_t longest = 107 - kRuntimeSocketNameRoom;
  if (temp_.path().size() + 3 > longest)
    GTEST_SKIP() << "the temporary folder's path is already too long";
  const std::string fits = privateFolder(std::string(longest - 2 - temp_.path().size(), 'f'));
  const std::string over = privateFolder(std::string(longest - 1 - temp_.path().size(), 'o'));
  utility::UserText error;
  ASSERT_EQ(privateRuntimeFolder(fits.c_str(), "/unused", error), fits + "/") << error.english;
  {
    ScopedEnv scoped("XDG_RUNTIME_DIR", fits.c_str());
    sockaddr_un address;
    socklen_t length = 0;
    std::string failure;
    EXPECT_TRUE(utility::usystem::runtimeSocketAddress(std::string(kRuntimeSocketNameRoom, 'n'),
                                                       &address, &length, failure))
        << failure;
  }
  EXPECT_EQ(privateRuntimeFolder(over.c_str(), "/unused", error), "");
  EXPECT_THAT(
      error.english,
      HasSubstr("the runtime folder " + over + "/ is too long for socket addresses (" +
                std::to_string(longest + 1) + " bytes, at most " + std::to_string(longest) + ")"));
  // The fallback, whose length follows the home folder's, the same way.
  const std::string cache = privateFolder(std::string(longest - temp_.path().size(), 'c'));
  EXPECT_EQ(privateRuntimeFolder(nullptr, cache, error), "");
  EXPECT_THAT(error.english, HasSubstr("is too long for socket addresses"));
}

}  // namespace
