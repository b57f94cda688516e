/*
 * Tests RegKey, a registry-style key store whose hives are files named by the KV_REGISTRY_HKCU and
 * KV_REGISTRY_HKLM environment variables. The fixture points both variables into a temporary
 * folder. RegRegOpen and RegCreate select a key under a hive root and return Win32-style error
 * codes. RegRead and RegWrite then act on that selected key. Each failure is also logged under the
 * method's name with its numeric code, so tests check both the returned code and the captured log
 * text.
 */
#include "system/reg_key.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using namespace utility;

// Every test gets a fresh temporary folder and log capture, and SetUp sends both hives into that
// folder so no test reads or writes a real hive.
class RegKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user's hive lies in a folder that does not exist yet: creating a key makes it.
    setenv("KV_REGISTRY_HKCU", dir_.file("user/kvregistry/HKEY_CURRENT_USER.ini").c_str(), 1);
    setenv("KV_REGISTRY_HKLM", dir_.file("HKEY_LOCAL_MACHINE.ini").c_str(), 1);
  }
  // Unsetting both variables keeps paths into this test's deleted folder from reaching later tests
  // in the same process.
  void TearDown() override {
    unsetenv("KV_REGISTRY_HKCU");
    unsetenv("KV_REGISTRY_HKLM");
  }

  // Holds the hive files; file() builds paths inside it.
  testing_support::TempDir dir_;
  // Records log lines so tests can match the logging method's name and its message.
  testing_support::LogCapture log_;
};

// The logged message names the requested path and the same code the call returned, 2 for
// ERROR_FILE_NOT_FOUND.
TEST_F(RegKeyTest, OpeningAMissingKeyFailsWithNotFound) {
  RegKey key;
  EXPECT_EQ(key.RegRegOpen(HKEY_LOCAL_MACHINE, "Software\\kvqcdrop\\korvane9",
                           KEY_READ | KEY_WOW64_64KEY),
            ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(log_.contains("utility::RegKey::RegRegOpen",
                            "open reg = Software\\kvqcdrop\\korvane9, lastError = 2"));

  // Once the key exists under HKCU, only that exact path opens: a shorter last name, a child never
  // created, and the same path under the other hive all fail as not found.
  ASSERT_EQ(key.RegCreate(HKEY_CURRENT_USER, "Software\\kvqcdrop\\Korvane9"), ERROR_SUCCESS);
  EXPECT_EQ(key.RegRegOpen(HKEY_CURRENT_USER, "Software\\kvqcdrop\\Korvane", KEY_READ),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.RegRegOpen(HKEY_CURRENT_USER, "Software\\kvqcdrop\\Korvane9\\sub", KEY_READ),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.RegRegOpen(HKEY_LOCAL_MACHINE, "Software\\kvqcdrop\\Korvane9", KEY_READ),
            ERROR_FILE_NOT_FOUND);
}

// With no successful open or create, reads and writes return -1 before reaching a hive, log the
// value name, and leave the out string as it was.
TEST_F(RegKeyTest, ReadAndWriteWithoutAnOpenKeyReturnMinusOneAndLogTheValueName) {
  RegKey key;
  ASSERT_NE(key.RegRegOpen(HKEY_CURRENT_USER, "Software\\kv\\qxplayer", KEY_READ), 0);
  std::string value = "unchanged";
  EXPECT_EQ(key.RegRead("pcidex", value), -1);
  EXPECT_EQ(value, "unchanged");
  EXPECT_TRUE(log_.contains("utility::RegKey::RegRead", "m_hKey is null, query reg = pcidex"));
  EXPECT_EQ(key.RegWrite("pcidex", "x"), -1);
  EXPECT_TRUE(log_.contains("utility::RegKey::RegWrite", "m_hKey is null, query reg = pcidex"));

  // Close() drops the selected key again, so a read returns -1 even though the key now exists.
  ASSERT_EQ(key.RegCreate(HKEY_CURRENT_USER, "Software\\kv\\qxplayer"), 0);
  key.Close();
  EXPECT_EQ(key.RegRead("pcidex", value), -1);
}

// Values written through one object are read through a second one, which shows they were stored in
// the hive file; key paths and value names match regardless of case.
TEST_F(RegKeyTest, CreatedKeysHoldValuesAcrossObjectsAndCaseOfNames) {
  {
    RegKey key;
    ASSERT_EQ(key.RegCreate(HKEY_CURRENT_USER, "Software\\kvqcdrop\\Korvane9"), ERROR_SUCCESS);
    EXPECT_EQ(key.RegWrite("InstallDir", "/home/用户/kv dir/"), ERROR_SUCCESS);
    EXPECT_EQ(key.RegWrite("Padded", "  blanks kept  "), ERROR_SUCCESS);
    EXPECT_EQ(key.RegWrite("Version", "9.0"), ERROR_SUCCESS);
    // Version and version name the same value, so this write replaces 9.0 and reading VERSION
    // later gives 9.1.
    EXPECT_EQ(key.RegWrite("version", "9.1"), ERROR_SUCCESS);
  }
  RegKey key;
  ASSERT_EQ(
      key.RegRegOpen(HKEY_CURRENT_USER, "software\\KVQCDROP\\korvane9", KEY_READ | KEY_WOW64_64KEY),
      ERROR_SUCCESS);
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"installdir", "/home/用户/kv dir/"}, {"Padded", "  blanks kept  "}, {"VERSION", "9.1"}};
  for (const auto& c : cases) {
    std::string value;
    // Streaming the name labels which case failed.
    EXPECT_EQ(key.RegRead(c.name, value), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(value, c.expected);
  }

  // A key exists while a key below it does, as on the system this store stands in for.
  EXPECT_EQ(key.RegRegOpen(HKEY_CURRENT_USER, "Software\\kvqcdrop", KEY_READ), ERROR_SUCCESS);
  // Creating an existing key keeps its values.
  ASSERT_EQ(key.RegCreate(HKEY_CURRENT_USER, "SOFTWARE\\kvqcdrop\\korvane9"), ERROR_SUCCESS);
  // The earlier create did not clear the key, so its value is still there.
  std::string value;
  EXPECT_EQ(key.RegRead("Version", value), ERROR_SUCCESS);
  EXPECT_EQ(value, "9.1");
}

// A 1023-character value reads back, but a 1024-character one returns ERROR_MORE_DATA. Failed
// reads of an oversized or missing value leave the out string untouched.
TEST_F(RegKeyTest, ReadsFailWithoutTouchingTheOutString) {
  RegKey key;
  ASSERT_EQ(key.RegCreate(HKEY_CURRENT_USER, "Software\\kv\\qxplayer"), ERROR_SUCCESS);
  ASSERT_EQ(key.RegWrite("fits", std::string(1023, 'a')), ERROR_SUCCESS);
  ASSERT_EQ(key.RegWrite("long", std::string(1024, 'b')), ERROR_SUCCESS);

  std::string value = "unchanged";
  EXPECT_EQ(key.RegRead("long", value), ERROR_MORE_DATA);
  EXPECT_EQ(value, "unchanged");
  EXPECT_TRUE(log_.contains("utility::RegKey::RegRead", "read reg lastError = 234"));
  EXPECT_EQ(key.RegRead("missing", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, "unchanged");
  EXPECT_EQ(key.RegRead("fits", value), ERROR_SUCCESS);
  EXPECT_EQ(value, std::string(1023, 'a'));
}

// A newline in the value and an empty name are refused as ERROR_INVALID_PARAMETER even with write
// access.
TEST_F(RegKeyTest, WritesNeedWriteAccessAndStorableText) {
  RegKey key;
  ASSERT_EQ(key.RegCreate(HKEY_CURRENT_USER, "Software\\kv\\qxplayer"), ERROR_SUCCESS);
  EXPECT_EQ(key.RegWrite("pcidex", "two\nlines"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key.RegWrite("", "no name"), ERROR_INVALID_PARAMETER);

  ASSERT_EQ(key.RegRegOpen(HKEY_CURRENT_USER, "Software\\kv\\qxplayer", KEY_READ | KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  // The key was reopened with KEY_READ only, so the write is denied and is not stored, as the
  // not-found read below shows.
  EXPECT_EQ(key.RegWrite("pcidex", "abc"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(log_.contains("utility::RegKey::RegWrite", "write reg 1 lastError = 5"));
  std::string value = "unchanged";
  EXPECT_EQ(key.RegRead("pcidex", value), ERROR_FILE_NOT_FOUND);
}

// A folder at the hive file's path cannot be read as a file, so both open and create report
// ERROR_ACCESS_DENIED rather than not found.
TEST_F(RegKeyTest, AnUnreadableHiveDeniesAccess) {
  std::filesystem::create_directory(dir_.file("HKEY_LOCAL_MACHINE.ini"));
  RegKey key;
  EXPECT_EQ(key.RegRegOpen(HKEY_LOCAL_MACHINE, "Software\\kv", KEY_READ), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key.RegCreate(HKEY_LOCAL_MACHINE, "Software\\kv"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(log_.contains("utility::RegKey::RegCreate", "create reg  lastError = 5"));
}

// Without the override variables, hivePath puts the user hive under XDG_CONFIG_HOME when it is
// set, otherwise under HOME/.config, and puts the machine hive under a fixed /var/lib path.
TEST(RegKeyHiveTest, TheUserHiveFollowsTheConfigFolder) {
  const char* home = getenv("HOME");
  const std::string savedHome = home ? home : "";
  unsetenv("KV_REGISTRY_HKCU");
  unsetenv("KV_REGISTRY_HKLM");
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(RegKey::hivePath(HKEY_CURRENT_USER),
            "/somewhere/config/kvregistry/HKEY_CURRENT_USER.ini");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(RegKey::hivePath(HKEY_CURRENT_USER),
            "/home/someone/.config/kvregistry/HKEY_CURRENT_USER.ini");
  EXPECT_EQ(RegKey::hivePath(HKEY_LOCAL_MACHINE), "/var/lib/kvregistry/HKEY_LOCAL_MACHINE.ini");
  // Restores HOME for the rest of the test process.
  setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
