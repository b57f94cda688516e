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

// Sets XDG_RUNTIME_DIR for the object's lifetime, so nothing here meets the user's real folder.
class ScopedRuntimeDir {
 public:
  explicit ScopedRuntimeDir(const std::string& value) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
      saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
  }
  ~ScopedRuntimeDir() {
    if (saved_)
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
  ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

 private:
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
  const std::string uidName = "kv-runtime-" + std::to_string(::geteuid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As $XDG_RUNTIME_DIR, and as the folder of ours under the temporary directory that
    // someone made first.
    const std::string runtime = temp_.file(std::string("xdg-") + c.what);
    const std::string tmp = privateFolder(std::string("tmp-") + c.what);
    if (!c.make(runtime) || !c.make(tmp + "/" + uidName)) {
      EXPECT_NE(::getuid(), 0u) << "root can make every case";
      continue;
    }
    utility::UserText error;
    EXPECT_EQ(privateRuntimeFolder(runtime.c_str(), "/unused", error), "");
    EXPECT_THAT(error.english, HasSubstr("the runtime folder " + runtime + " " + c.reason));
    EXPECT_EQ(privateRuntimeFolder(nullptr, tmp, error), "");
    EXPECT_THAT(error.english,
                HasSubstr("the runtime folder " + tmp + "/" + uidName + " " + c.reason));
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

  // Unset or empty: a folder of ours under the temporary directory, made on first use.
  const std::string tmp = privateFolder("tmp");
  ::chmod(tmp.c_str(), 01777);
  const std::string made = tmp + "/kv-runtime-" + std::to_string(::geteuid()) + "/";
  EXPECT_EQ(privateRuntimeFolder(nullptr, tmp + "/", error), made) << error.english;
  EXPECT_EQ(privateRuntimeFolder("", tmp, error), made) << error.english;
  struct stat info {};
  ASSERT_EQ(::lstat(made.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(RuntimeFolderTest, SocketAddressesThatDoNotFitFailClearly) {
  const std::string runtime = privateFolder("addr");
  ScopedRuntimeDir scoped(runtime);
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

}  // namespace
