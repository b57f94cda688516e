/*
 * Tests the workflow_state_files paths and records: the per-edition downloading record that
 * ConfigImp reads and writes, the file holding the package location, and the paths built inside an
 * install folder. Each test makes its own ModelHome, so every file lands under a temporary
 * XDG_CONFIG_HOME and the real user's configuration is untouched.
 */
#include "model/workflow_state_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/config_imp.h"
#include "model/model_home.h"
#include "support/file_util.h"
#include "system/settings.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;

// Entries are keyed by edition code. The "cn" config starts on edition 3: its set at 661 ends up
// as the "3=" key in the final file, beside 0 and 4 and with no other key.
TEST(WorkflowStateFilesTest, DownloadingRecordKeepsOtherEditionsEntries) {
  model_testing::ModelHome home;
  const std::string file = home.configDir() + "downloader/downloading.ini";
  ASSERT_EQ(workflow_state_files::downloadingRecordFile(), file);
  // Entries for editions 0 and 4 exist before the config touches the file; the value with a space
  // checks that it is read back whole.
  writeFile(file, "[playerVersion]\n0=/mnt/old three/\n4=/srv/kv/\n");

  const utility::Settings settings;
  ConfigImp config("cn", settings);
  EXPECT_EQ(config.getDownloadingVersion(), "");
  ASSERT_TRUE(config.setDownloadingVersion("/data/games/kvqcdrop/Korvane9/"));
  EXPECT_EQ(config.getDownloadingVersion(), "/data/games/kvqcdrop/Korvane9/");
  config.setEditionCode(4);
  EXPECT_EQ(config.getDownloadingVersion(), "/srv/kv/");
  config.setEditionCode(0);
  EXPECT_EQ(config.getDownloadingVersion(), "/mnt/old three/");

  // A finished installation leaves its entry present and empty.
  config.setEditionCode(3);
  ASSERT_TRUE(config.setDownloadingVersion(""));
  EXPECT_EQ(config.getDownloadingVersion(), "");
  // Edition 3's key is appended after the existing ones, and 0 and 4 keep their values byte for
  // byte.
  EXPECT_EQ(readFile(file), "[playerVersion]\n0=/mnt/old three/\n4=/srv/kv/\n3=\n");
}

// With the "downloader" folder gone, the write fails rather than creating the folder, and reading
// gives an empty string.
TEST(WorkflowStateFilesTest, DownloadingRecordWithoutItsFolderIsNotWritten) {
  model_testing::ModelHome home;
  std::filesystem::remove_all(home.configDir() + "downloader");
  EXPECT_FALSE(workflow_state_files::writeDownloadingRecord(3, "/x/"));
  EXPECT_FALSE(std::filesystem::exists(home.configDir() + "downloader"));
  EXPECT_EQ(workflow_state_files::readDownloadingRecord(3), "");
}

TEST(WorkflowStateFilesTest, PackageLocationHoldsExactlyThePath) {
  model_testing::ModelHome home;
  const std::string file = home.configDir() + "kvdownloader/cachepath.data";
  ASSERT_EQ(workflow_state_files::packageLocationFile(), file);
  // A full path with non-ASCII folder names, which must come back unchanged.
  const std::string package = "/home/user/游戏/kvqcdrop/Korvane9/kvinst_0900051700.exe";

  // A fresh home: the configuration folder and its "kvdownloader" folder are made, private.
  std::filesystem::remove_all(home.configDir());
  ASSERT_TRUE(workflow_state_files::writePackageLocation(package));
  EXPECT_EQ(readFile(file), package);
  for (const std::string& folder : {home.configDir(), home.configDir() + "kvdownloader"}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }

  // A longer old content ending in CRLF: the next write must replace it entirely, leaving neither
  // leftover bytes nor a line ending.
  writeFile(file, std::string(500, 'x') + "\r\n");
  ASSERT_TRUE(workflow_state_files::writePackageLocation(package));
  EXPECT_EQ(readFile(file), package);
}

TEST(WorkflowStateFilesTest, PathsInTheInstallFolder) {
  EXPECT_EQ(workflow_state_files::segmentCountFile("/opt/kv/", "0900051700"),
            "/opt/kv/th_count_0900051700.ini");
  // The trailing '/' is optional; both forms give the same file path.
  EXPECT_EQ(workflow_state_files::segmentCountFile("/opt/kv", "0900051700"),
            "/opt/kv/th_count_0900051700.ini");
  EXPECT_EQ(workflow_state_files::emulatorDataFolder("/opt/kv"), "/opt/kv/data/");
}

}  // namespace
