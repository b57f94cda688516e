// The console's start checks as a whole process against kv-services: an install folder the user
// cannot fill and a settings file that names no usable trusted publisher list end the run with
// their own status before any download request.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/installer_run.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"

namespace {

class StartChecksTest : public testing::Test {
 protected:
  StartChecksTest() : services_({e2e::demoWwwDir(), {}}), run_(services_) {}
  void SetUp() override {
    ASSERT_TRUE(services_.ok());
    // A runtime folder of its own (made 0700): no other installer of this user is seen.
    run_.setEnv("XDG_RUNTIME_DIR", runtime_.path());
  }

  bool anyDownloadRequest() {
    const std::vector<testing_support::LoggedRequest> requests = services_.requests();
    return std::any_of(requests.begin(), requests.end(), [](const auto& request) {
      return request.path.rfind("/download/", 0) == 0;
    });
  }

  testing_support::KvServices services_;
  e2e::InstallerRun run_;
  testing_support::TempDir runtime_;
};

TEST_F(StartChecksTest, InstallFolderThatIsAFileIsRefusedBeforeAnyDownload) {
  const std::string file = run_.home() + "/games";
  testing_support::writeFile(file, "not a folder");
  run_.setEnv("LC_ALL", "zh_CN.UTF-8");
  std::string output;
  ASSERT_EQ(run_.run({"--path", file}, &output), 7) << output;
  EXPECT_NE(output.find("当前安装路径不可用"), std::string::npos) << output;
  EXPECT_NE(output.find("日志位于 " + run_.logFile()), std::string::npos) << output;
  EXPECT_FALSE(anyDownloadRequest());
}

TEST_F(StartChecksTest, NoUsableTrustedPublisherListIsSaidBeforeAnyDownload) {
  std::string settings = testing_support::readFile(run_.settingsFile());
  const std::string key = "trusted_publishers = ";
  const std::size_t at = settings.find(key);
  ASSERT_NE(at, std::string::npos);
  settings = settings.substr(0, at + key.size()) + "/dev/zero\n";
  testing_support::writeFile(run_.settingsFile(), settings);
  std::string output;
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games"}, &output), 19) << output;
  EXPECT_NE(output.find("settings: [package] trusted_publishers: /dev/zero: not a regular file"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("No package can be verified"), std::string::npos) << output;
  EXPECT_FALSE(anyDownloadRequest());
}

}  // namespace
