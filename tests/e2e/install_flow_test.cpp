// The installer as a whole process, from start to the started demo emulator, against kv-services
// serving the signed demo product: the full run, a run killed mid-download and resumed, a second
// instance, and the failure classes with their exit statuses and reports.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/control_client.h"
#include "e2e/installer_run.h"
#include "support/eventually.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "system/profile.h"

namespace {

using e2e::CollectedEvent;
using testing_support::readFile;

using testing_support::eventually;

std::vector<std::string> keysOf(const std::vector<CollectedEvent>& events) {
  std::vector<std::string> keys;
  for (const CollectedEvent& event : events)
    keys.push_back(event.key);
  return keys;
}

const CollectedEvent* findEvent(const std::vector<CollectedEvent>& events, const std::string& key) {
  const auto found = std::find_if(events.begin(), events.end(),
                                  [&](const CollectedEvent& event) { return event.key == key; });
  return found == events.end() ? nullptr : &*found;
}

class InstallFlowTest : public testing::Test {
 protected:
  explicit InstallFlowTest(std::string root = e2e::demoWwwDir())
      : services_({std::move(root), {}}), run_(services_) {}

  void SetUp() override { ASSERT_TRUE(services_.ok()); }

  std::string downloadingRecord() {
    return utility::profile::readString(run_.configDir() + "downloader/downloading.ini",
                                        "playerVersion", "3", "<none>", 1024);
  }
  std::string sourcePackage() { return readFile(e2e::demoWwwDir() + e2e::kVersionedPath); }

  testing_support::KvServices services_;
  e2e::InstallerRun run_;
};

TEST_F(InstallFlowTest, FullRunInstallsAndStartsTheDemoEmulator) {
  std::string output;
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games", "--click-id", "clk42"}, &output), 0)
      << output;

  const std::string folder = run_.installFolder();
  for (const char* name : {"qxplayer.exe", "qxconsole.exe", "data"})
    EXPECT_TRUE(std::filesystem::exists(folder + name)) << name;
  EXPECT_EQ(readFile(run_.packageFile()), sourcePackage());
  // The emulator is started as its own process; its record may trail the installer's exit.
  EXPECT_TRUE(eventually([&] { return !readFile(folder + "qxplayer.exe_started.txt").empty(); }));
  EXPECT_EQ(downloadingRecord(), "");

  const std::vector<CollectedEvent> events = e2e::collectedEvents(services_.httpPort());
  for (const CollectedEvent& event : events)
    EXPECT_TRUE(event.signatureOk) << event.key;
  std::vector<std::string> keys = keysOf(events);
  // The notice about switched-off virtualisation depends on the machine the test runs on.
  std::erase(keys, "downloader_no_vt_kv5_display");
  const std::vector<std::string> catalogueOrder = {"start_download",
                                                   "downloader_start_install",
                                                   "downloader_start_install_success",
                                                   "download_success",
                                                   "start_install",
                                                   "complete_install",
                                                   "call_mnq"};
  // Every event of the run arrives, the last ones (sent during shutdown) included.
  EXPECT_EQ(keys, catalogueOrder);

  // The click id brought both conversion reports: download started (5), install finished (4).
  const std::string conversions = e2e::controlGet(services_.httpPort(), "/_control/conversions");
  for (const char* type : {"\\\"newType\\\":5", "\\\"newType\\\":4"})
    EXPECT_NE(conversions.find(type), std::string::npos) << type << " in " << conversions;
  EXPECT_NE(conversions.find("bd_vid=clk42"), std::string::npos) << conversions;
}

// A signed demo package large enough that every segment's part file outgrows the size below
// which a part is not trusted (4 MiB) well before the segment is complete, whatever the number
// of segments: the demo program with 64 MiB appended, signed by the test publisher.
std::string largePackageRoot() {
  static testing_support::TempDir folder;
  const std::string root = folder.file("www");
  if (std::filesystem::exists(root + e2e::kVersionedPath))
    return root;
  const std::string padded = folder.file("padded.exe");
  std::string bytes = readFile(KV_DEMO_PRODUCT_BIN);
  for (int i = 0; i < 64 * 1024; ++i)
    bytes += std::string(1024, static_cast<char>(i & 0xff));
  testing_support::writeFile(padded, bytes);
  const std::string publisher = e2e::demoPackageDir() + "/publisher/";
  std::filesystem::create_directories(
      std::filesystem::path(root + e2e::kVersionedPath).parent_path());
  std::filesystem::create_directories(std::filesystem::path(root + e2e::kSparePath).parent_path());
  const std::string command = std::string("'") + KV_SIGN_BIN + "' sign '" + publisher +
                              "publisher.pem' '" + publisher + "publisher.key' '" + padded + "' '" +
                              root + e2e::kVersionedPath + "' >/dev/null";
  if (std::system(command.c_str()) != 0)
    return {};
  std::filesystem::copy_file(root + e2e::kVersionedPath, root + e2e::kSparePath);
  return root;
}

class ResumeTest : public InstallFlowTest {
 protected:
  ResumeTest() : InstallFlowTest(largePackageRoot()) {}
};

TEST_F(ResumeTest, KilledDuringTheDownloadResumesInTheSameFolder) {
  const std::string source = readFile(largePackageRoot() + e2e::kVersionedPath);
  ASSERT_GT(source.size(), 64u << 20);
  // Slow enough that the kill lands mid-download.
  ASSERT_TRUE(services_.setFault(std::string(R"({"method":"GET","path":")") + e2e::kVersionedPath +
                                 R"(","rate":2000000})"));
  const std::string part0 = run_.packageFile() + ".part0";
  int parts = 0;
  {
    e2e::InstallerProcess first = run_.start({"--path", run_.home() + "/games"});
    ASSERT_TRUE(first.started());
    // Every part past the trusted size, and the record naming the folder.
    auto partsBigEnough = [&] {
      parts = 0;
      for (int i = 0; i < 8; ++i) {
        std::error_code error;
        const auto size =
            std::filesystem::file_size(run_.packageFile() + ".part" + std::to_string(i), error);
        if (error)
          break;
        if (size < (9u << 19))
          return false;
        ++parts;
      }
      return parts > 0 && downloadingRecord() == run_.installFolder();
    };
    ASSERT_TRUE(eventually(partsBigEnough)) << first.output();
    first.kill(SIGKILL);
    ASSERT_EQ(first.wait(std::chrono::seconds(10)), 128 + SIGKILL);
  }
  ASSERT_FALSE(std::filesystem::exists(run_.packageFile()));
  // The killed run's requests are logged once their connections closed; then forget them.
  services_.requestsWhen([&](const auto& found) { return static_cast<int>(found.size()) >= parts; },
                         e2e::kVersionedPath);
  ASSERT_TRUE(services_.reset());

  // No --path: the unfinished download's folder is proposed again.
  std::string output;
  ASSERT_EQ(run_.run({}, &output), 0) << output;
  EXPECT_NE(output.find("Install folder: " + run_.installFolder()), std::string::npos) << output;
  uint64_t fetched = 0;
  for (const auto& request : services_.requests())
    fetched += request.bytesSent;
  EXPECT_GT(fetched, 0u);
  EXPECT_LT(fetched, source.size() - static_cast<uint64_t>(parts) * (4u << 20));
  EXPECT_TRUE(readFile(run_.packageFile()) == source);
}

TEST_F(InstallFlowTest, SecondInstanceExitsAtOnceAndRaisesTheFirst) {
  ASSERT_TRUE(services_.setFault(std::string(R"({"method":"GET","path":")") + e2e::kVersionedPath +
                                 R"(","rate":20000})"));
  e2e::InstallerProcess first = run_.start({"--path", run_.home() + "/games"});
  ASSERT_TRUE(eventually([&] {
    return first.output().find("Installing into") != std::string::npos;
  })) << first.output();

  e2e::InstallerProcess second = run_.start({"--path", run_.home() + "/games"});
  EXPECT_EQ(second.wait(std::chrono::seconds(15)), 4) << second.output();
  EXPECT_TRUE(eventually([&] {
    return readFile(run_.logFile()).find("onHandleWindowIPC, msg = 11123") != std::string::npos;
  }));

  first.kill(SIGTERM);
  EXPECT_EQ(first.wait(std::chrono::seconds(30)), 14) << first.output();
}

TEST_F(InstallFlowTest, EveryDownloadAttemptFailing) {
  ASSERT_TRUE(services_.setFault(R"({"path_prefix":"/download/","status":503})"));
  std::string output;
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games", "--retries", "1"}, &output), 9) << output;
  // The browser address carries the channel's openid.
  EXPECT_NE(output.find("_kv_406_kv.exe"), std::string::npos) << output;
  EXPECT_NE(output.find("trying again"), std::string::npos);
  // The cause, in one sentence and in fields, and where the log is.
  EXPECT_NE(output.find("The download failed: "), std::string::npos) << output;
  EXPECT_NE(output.find("kind http_status status 503"), std::string::npos) << output;
  EXPECT_NE(output.find("downloader.log"), std::string::npos) << output;

  const std::vector<CollectedEvent> events = e2e::collectedEvents(services_.httpPort());
  const CollectedEvent* failure = findEvent(events, "download_fail");
  ASSERT_NE(failure, nullptr) << testing::PrintToString(keysOf(events));
  EXPECT_EQ(failure->failureReason, "0_0");
  EXPECT_FALSE(failure->failUrl.empty());
  EXPECT_FALSE(e2e::storedObjects(services_.httpPort()).empty());
  EXPECT_FALSE(std::filesystem::exists(run_.packageFile()));
}

TEST_F(InstallFlowTest, InstallerReportingAnErrorNumber) {
  run_.setEnv("KV_DEMO_INSTALLER", "--error=1603");
  run_.setEnv("LC_ALL", "zh_CN.UTF-8");
  std::string output;
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games"}, &output), 11) << output;
  EXPECT_NE(output.find("安装错误"), std::string::npos) << output;
  EXPECT_NE(output.find("报告错误 1603"), std::string::npos) << output;

  const std::vector<CollectedEvent> events = e2e::collectedEvents(services_.httpPort());
  const CollectedEvent* failure = findEvent(events, "downloader_install_fail");
  ASSERT_NE(failure, nullptr) << testing::PrintToString(keysOf(events));
  EXPECT_EQ(failure->failureReason, "errorcode_1603");
  EXPECT_EQ(findEvent(events, "complete_install"), nullptr);
  // The package that failed is not offered again.
  EXPECT_FALSE(std::filesystem::exists(run_.packageFile()));
  EXPECT_TRUE(readFile(run_.installFolder() + "qxplayer.exe_started.txt").empty());
}

TEST_F(InstallFlowTest, InstallerOutlivingTheWaitAndSucceedingLater) {
  run_.setEnv("KV_TEST_INSTALLER_WAIT_MS", "300");
  run_.setEnv("KV_DEMO_INSTALLER", "--delay-ms=2500");
  run_.setEnv("LC_ALL", "zh_CN.UTF-8");
  std::string output;
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games"}, &output), 0) << output;
  EXPECT_NE(output.find("磁盘速度较慢"), std::string::npos) << output;
  EXPECT_TRUE(eventually(
      [&] { return !readFile(run_.installFolder() + "qxplayer.exe_started.txt").empty(); }));
  const std::vector<std::string> keys = keysOf(e2e::collectedEvents(services_.httpPort()));
  EXPECT_NE(std::find(keys.begin(), keys.end(), "complete_install"), keys.end());
}

// "Installed" means the installer said so over its channel or laid out the emulator; the
// emulator must then really start.
struct InstallerOutcome {
  const char* name;
  const char* switches;
  int status;
  const char* failureReason;  // of "downloader_install_fail"; empty: none is sent
  bool laidOut;               // qxplayer.exe is in the install folder
  bool emulatorStarted;
  // The folder holds the player of an earlier installation (its registry entry gone).
  bool stalePlayer = false;
};

// Test names show the case's name, never its bytes.
void PrintTo(const InstallerOutcome& c, std::ostream* os) {
  *os << c.name;
}

class InstallerOutcomeTest : public InstallFlowTest,
                             public testing::WithParamInterface<InstallerOutcome> {};

TEST_P(InstallerOutcomeTest, EndsWithItsOwnStatus) {
  const InstallerOutcome& c = GetParam();
  run_.setEnv("KV_DEMO_INSTALLER", c.switches);
  run_.setEnv("LC_ALL", "zh_CN.UTF-8");
  if (c.stalePlayer) {
    const std::string stale = run_.installFolder() + "qxplayer.exe";
    std::filesystem::create_directories(run_.installFolder());
    std::filesystem::copy_file(KV_DEMO_PRODUCT_BIN, stale);
    std::filesystem::last_write_time(
        stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  }
  std::string output;
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games"}, &output), c.status) << output;
  const std::vector<CollectedEvent> events = e2e::collectedEvents(services_.httpPort());
  const CollectedEvent* failure = findEvent(events, "downloader_install_fail");
  if (*c.failureReason == '\0') {
    EXPECT_EQ(failure, nullptr) << failure->failureReason;
  } else {
    ASSERT_NE(failure, nullptr) << testing::PrintToString(keysOf(events));
    EXPECT_EQ(failure->failureReason, c.failureReason);
    EXPECT_NE(output.find("安装未完成"), std::string::npos) << output;
  }
  const std::string folder = run_.installFolder();
  EXPECT_EQ(std::filesystem::exists(folder + "qxplayer.exe"), c.laidOut);
  if (c.emulatorStarted)
    EXPECT_TRUE(eventually([&] { return !readFile(folder + "qxplayer.exe_started.txt").empty(); }));
  else
    EXPECT_TRUE(readFile(folder + "qxplayer.exe_started.txt").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Installer,
    InstallerOutcomeTest,
    testing::Values(InstallerOutcome{"Crash", "--crash", 16, "runerror_incomplete", false, false},
                    InstallerOutcome{"EmptyExit", "--empty-exit", 16, "runerror_incomplete", false,
                                     false},
                    // Laid out without a word over the channel: installed.
                    InstallerOutcome{"SilentExit", "--silent-exit", 0, "", true, true},
                    InstallerOutcome{"BrokenPlayer", "--broken-player", 17, "", true, false},
                    // An earlier installation's player proves nothing about this run's.
                    InstallerOutcome{"CrashOverAnEarlierInstallation", "--crash", 16,
                                     "runerror_incomplete", true, false, true},
                    InstallerOutcome{"EmptyExitOverAnEarlierInstallation", "--empty-exit", 16,
                                     "runerror_incomplete", true, false, true},
                    InstallerOutcome{"SilentExitOverAnEarlierInstallation", "--silent-exit", 0, "",
                                     true, true, true}),
    [](const testing::TestParamInfo<InstallerOutcome>& info) { return info.param.name; });

// The server's package differs from the signed one in one byte.
class TamperedPackageTest : public InstallFlowTest {
 protected:
  TamperedPackageTest() : InstallFlowTest(tamperedRoot()) {}

  static std::string tamperedRoot() {
    static testing_support::TempDir folder;
    const std::string root = folder.file("www");
    std::filesystem::remove_all(root);
    std::filesystem::copy(e2e::demoWwwDir(), root, std::filesystem::copy_options::recursive);
    for (const char* path : {e2e::kVersionedPath, e2e::kSparePath}) {
      std::string bytes = readFile(root + path);
      bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
      testing_support::writeFile(root + path, bytes);
    }
    return root;
  }
};

TEST_F(TamperedPackageTest, IsDeletedAndReportedAsAFailedDownload) {
  std::string output;
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games"}, &output), 9) << output;
  EXPECT_FALSE(std::filesystem::exists(run_.packageFile()));
  EXPECT_FALSE(std::filesystem::exists(run_.installFolder() + "qxplayer.exe"));
  EXPECT_NE(output.find("kind signature_content_changed"), std::string::npos) << output;
  const std::vector<CollectedEvent> events = e2e::collectedEvents(services_.httpPort());
  const CollectedEvent* failure = findEvent(events, "download_fail");
  ASSERT_NE(failure, nullptr) << testing::PrintToString(keysOf(events));
  EXPECT_EQ(failure->failureReason, "0_0");
}

}  // namespace
