// WorkflowModel over the real model, profile, disks, process list and reporter, in a temporary
// home with a fake drive. The install flow's own tests use a fake in its place.
#include "flow/workflow_model.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "model/config_imp.h"
#include "model/model_home.h"
#include "model/qx_downloader_model.h"
#include "model/ui_loop.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "system/settings.h"
#include "telemetry/kv_reporter.h"

// posix_spawn below is given the test's own environment through this.
extern char** environ;

namespace {

// A copy of sleep running under an emulator process's name until the object goes.
class StandIn {
 public:
  // Copying /bin/sleep under the given name makes the process list show that name; the child
  // sleeps for 60 seconds unless it is killed first.
  StandIn(const testing_support::TempDir& folder, const std::string& name) {
    std::string program = folder.file(name);
    std::filesystem::copy_file("/bin/sleep", program);
    std::string seconds = "60";
    std::vector<char*> argv = {program.data(), seconds.data(), nullptr};
    // Returns once the child runs the copy, so the process list already names it.
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
  }
  // SIGKILL and then a blocking waitpid, so the child is reaped and no longer in the process list
  // when the object goes.
  ~StandIn() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A loopback address whose port is bound but never listened on: every post is refused at once.
class RefusedEndpoint {
 public:
  // sin_port stays zero from the {} initialiser, so bind picks a free port and getsockname reads
  // it back; on any failure url_ stays empty, which the report test asserts against.
  RefusedEndpoint() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/upload";
  }
  ~RefusedEndpoint() {
    if (socket_ >= 0)
      ::close(socket_);
  }
  RefusedEndpoint(const RefusedEndpoint&) = delete;
  RefusedEndpoint& operator=(const RefusedEndpoint&) = delete;

  const std::string& url() const { return url_; }

 private:
  int socket_;
  std::string url_;
};

// Members are built in declaration order: config_ from settings_, model_ from config_, and
// workflow_ last from all of them.
class WorkflowModelTest : public ::testing::Test {
 protected:
  model_testing::ModelHome home_;
  model_testing::UiLoop loop_;
  const utility::Settings settings_;
  ConfigImp config_{"cn", settings_};
  QXDownloaderModel model_{config_};
  KVReporter reporter_;  // never started: these tests send nothing
  WorkflowModel workflow_{{model_, config_, settings_, reporter_}};
};

// The folder with the emulator is found whether or not a slash ends it; a folder that does not
// exist yet is still usable, while a relative path is not and reports 0 MB free.
TEST_F(WorkflowModelTest, FolderFactsFindTheEmulatorWithOrWithoutTheFinalSlash) {
  const std::string root = home_.diskRoot();
  std::filesystem::create_directories(root + "emu");
  std::ofstream(root + "emu/qxplayer.exe") << "x";
  std::filesystem::create_directories(root + "empty");
  struct Case {
    std::string folder;
    bool usable;
    bool holdsEmulator;
    double freeMB;
  };
  const Case cases[] = {
      {root + "emu", true, true, 20000},    {root + "emu/", true, true, 20000},
      {root + "empty", true, false, 20000}, {root + "new/folder", true, false, 20000},
      {"relative/emu", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const FolderFacts facts = workflow_.folderFacts(c.folder);
    EXPECT_EQ(facts.usable, c.usable);
    EXPECT_FALSE(facts.systemFolder);
    EXPECT_EQ(facts.holdsEmulator, c.holdsEmulator);
    EXPECT_EQ(facts.freeMB, c.freeMB);
  }
  // System folders are flagged with or without a final slash and below the top level.
  for (const char* system : {"/usr", "/usr/lib/", "/etc/kv"}) {
    SCOPED_TRACE(system);
    EXPECT_TRUE(workflow_.folderFacts(system).systemFolder);
  }
}

TEST_F(WorkflowModelTest, ChosenFolderGetsTheProductsSubfolderUnlessItNamesTheProduct) {
  const std::string root = home_.diskRoot();
  // A second drive whose mount point happens to carry the product word: still a drive root.
  const std::string named = home_.path("Korvane");
  std::filesystem::create_directories(named);
  // Two mountinfo lines: the first mounts the disk root without its final slash, the second mounts
  // a folder named Korvane as a separate drive.
  home_.setMounts({"36 25 8:1 / " + root.substr(0, root.size() - 1) +
                       " rw,relatime shared:1 - ext4 /dev/sdz1 rw",
                   "37 25 8:2 / " + named + " rw,relatime shared:1 - ext4 /dev/sdz2 rw"},
                  20000);
  struct Case {
    std::string picked;
    std::string chosen;
  };
  // For example, root + "Games" becomes root + "Games/kvqcdrop/Korvane9/", "a//b" loses its double
  // slash, a folder named TenWhirl gets only "Korvane9/", and folders whose names carry Korvane or
  // qxplayer are kept as picked with a slash added; the Korvane mount point still gets the full
  // subfolder because it is a drive root.
  const Case cases[] = {
      {root.substr(0, root.size() - 1), root + "kvqcdrop/Korvane9/"},
      {named, named + "/kvqcdrop/Korvane9/"},
      {root + "Games", root + "Games/kvqcdrop/Korvane9/"},
      {root + "a//b", root + "a/b/kvqcdrop/Korvane9/"},
      {root + "TenWhirl", root + "TenWhirl/Korvane9/"},
      {root + "MyKorvane", root + "MyKorvane/"},
      {root + "old/qxplayer", root + "old/qxplayer/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked);
    workflow_.chooseInstallFolder(c.picked);
    EXPECT_EQ(workflow_.installPath(), c.chosen);
  }
}

// Only the default edition needs virtualisation; after switchToEdition5 and for each of the other
// edition codes, none does.
TEST_F(WorkflowModelTest, OnlyEdition9NeedsVirtualisation) {
  EXPECT_TRUE(workflow_.needsVirtualisation());
  workflow_.switchToEdition5();
  EXPECT_EQ(config_.editionCode(), ConfigImp::kEdition5);
  EXPECT_FALSE(workflow_.needsVirtualisation());
  for (int code : {ConfigImp::kEdition3, ConfigImp::kEdition4, ConfigImp::kEdition64,
                   ConfigImp::kEdition5x64}) {
    config_.setEditionCode(code);
    EXPECT_FALSE(workflow_.needsVirtualisation()) << code;
  }
}

TEST_F(WorkflowModelTest, GameLauncherIsTheGamesDesktopFileWhenItExists) {
  std::ofstream(home_.desktop() + "Made.desktop") << "[Desktop Entry]\n";
  // A nameless game must not find a launcher named only by the extension.
  std::ofstream(home_.desktop() + ".desktop") << "[Desktop Entry]\n";
  struct Case {
    const char* game;
    std::string launcher;
  };
  // An empty game name must give an empty launcher even though ".desktop" exists on the desktop.
  const Case cases[] = {
      {"Made", home_.desktop() + "Made.desktop"},
      {"Missing", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    model_.setCurrentGame("pkg", c.game, "");
    EXPECT_EQ(workflow_.gameLauncher(), c.launcher);
  }
}

TEST_F(WorkflowModelTest, RunningEmulatorProcessesAreNamedWithTheirPidsAndStopped) {
  // With no emulator running, the text is empty.
  EXPECT_EQ(workflow_.runningEmulatorProcesses(), "");
  testing_support::TempDir folder;
  // Started out of the listing's order, which the text keeps regardless.
  StandIn service(folder, "Kv9BoxSVC.exe");
  StandIn player(folder, "qxplayer.exe");
  ASSERT_GT(service.pid(), 0);
  ASSERT_GT(player.pid(), 0);
  // The service was started first, yet qxplayer.exe comes first in the text.
  EXPECT_EQ(workflow_.runningEmulatorProcesses(),
            "qxplayer.exe (pid " + std::to_string(player.pid()) + "), Kv9BoxSVC.exe (pid " +
                std::to_string(service.pid()) + ")");

  std::optional<bool> ended;
  // The stop is asynchronous: its result arrives through the callback, so the UI loop is run for
  // up to 30 seconds until the callback has set ended.
  workflow_.stopRunningEmulator(10000, [&](bool result) { ended = result; });
  ASSERT_TRUE(loop_.runUntil([&] { return ended.has_value(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(*ended);
  EXPECT_EQ(workflow_.runningEmulatorProcesses(), "");
}

// What one batch says: each event's key, then its own properties (not the common ones) as
// name=value, events joined by "; ".
std::string eventsIn(const std::string& body) {
  // A body that is not a JSON array is returned with its text, so a failed comparison shows what
  // was sent.
  rapidjson::Document batch;
  batch.Parse(body.c_str());
  if (batch.HasParseError() || !batch.IsArray())
    return "unreadable batch: " + body;
  std::string text;
  for (const auto& event : batch.GetArray()) {
    text += std::string(text.empty() ? "" : "; ") + event["eventKey"].GetString();
    for (const auto& member : event["properties"].GetObject()) {
      const std::string name = member.name.GetString();
      // These common properties are left out, so each expected string lists only the event's own
      // properties.
      if (name != "mnq_version" && name != "downloader_version" && name != "mnq_mac" &&
          name != "device_id" && name != "openid")
        text += " " + name + "=" + member.value.GetString();
    }
  }
  return text;
}

// The endpoint refuses every post, so nothing is delivered; each batch body is read back from the
// log line the sender writes before posting it.
TEST(WorkflowModelReportTest, EachFlowEventIsSentUnderItsOwnKey) {
  model_testing::ModelHome home;
  const utility::Settings settings;
  ConfigImp config("cn", settings);
  QXDownloaderModel model(config);
  RefusedEndpoint endpoint;
  ASSERT_FALSE(endpoint.url().empty());
  struct Case {
    FlowEvent event;
    const char* sent;
  };
  const Case cases[] = {
      {FlowEvent::kStartInstall, "downloader_start_install"},
      {FlowEvent::kStartInstallNoSpace,
       "downloader_start_install_fail failure_reason=space_notEnough"},
      {FlowEvent::kDownloadSuccess, "download_success"},
      {FlowEvent::kCancelNormal, "user_cancel cancel_reason=normal timing=UN_DL"},
      {FlowEvent::kCancelDownloading, "user_cancel cancel_reason=downloading timing=DL_ING"},
      {FlowEvent::kCancelInstalled, "user_cancel cancel_reason=installed timing=DL_DONE"},
      {FlowEvent::kCancelWin32, "user_cancel cancel_reason=win_32 timing=UN_DL"},
      {FlowEvent::kNoVtDisplay,
       "downloader_no_vt_kv5_display motherboard_brand=Maker motherboard_name=Board"},
      {FlowEvent::kNoVtKv5, "downloader_no_vt_kv5_click_kv5"},
      {FlowEvent::kNoVtKv9, "downloader_no_vt_kv5_click_kv9"},
      {FlowEvent::kNoVtClose, "downloader_no_vt_kv5_click_close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    // A capture for each case, so only that case's reporter lines are read.
    testing_support::LogCapture log;
    KVReporter::Options options;
    options.endpoint = endpoint.url();
    options.signingSalt = "salt";
    options.signingMultiplier = 1;
    KVReporter reporter(options);
    reporter.init("", "device");
    {
      // The workflow is destroyed before shutdown, so shutdown sends the last batch, which holds
      // the single reported event.
      WorkflowModel workflow({model, config, settings, reporter});
      workflow.report(c.event, "Maker", "Board");
    }
    // The last batch leaves at shutdown; the sender logs each body before posting it.
    reporter.shutdown();
    std::string sent;
    for (const auto& line : log.lines()) {
      // Only lines from the sender thread that start with '[' are batch bodies; batches are joined
      // with "; " just as events are.
      if (line.function == "KVReporter::_threadReport" && line.message.rfind('[', 0) == 0)
        sent += (sent.empty() ? "" : "; ") + eventsIn(line.message);
    }
    EXPECT_EQ(sent, c.sent);
  }
}

}  // namespace
