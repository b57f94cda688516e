// The game worker against kv-services and the demo product's console tool: what is downloaded,
// what is installed and how, what is refused, and that the run always ends with the emulator's
// start.
#include "gamepkg/game_package_worker.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/model_home.h"
#include "model/ui_loop.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"
#include "transfer/function_runable.h"
#include "transfer/task_thread.h"
#include "transfer/ui_task_owner.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;

// Records each view call as text and ignores progress; finished is what runWorker's loop waits
// for.
class RecordingView final : public gamepkg::GameInstallView {
 public:
  void onGamePackageStarted(const GamePackageInfo& entry) override {
    events.push_back("started " + entry.appName);
  }
  void onGameDownloadProgress(uint64_t, uint64_t) override {}
  void onGamePackageFailed(const GamePackageInfo& entry, const std::string& reason) override {
    events.push_back("failed " + entry.appName + ": " + reason);
  }
  void onGameInstallStarted() override { events.push_back("installing"); }
  void onGameInstalled(const GamePackageInfo& entry) override {
    events.push_back("installed " + entry.packageName);
  }
  void onGameFlowFinished(const std::string& lastPackage, int failures) override {
    events.push_back("finished " + lastPackage + " " + std::to_string(failures));
    finished = true;
  }
  std::vector<std::string> events;
  bool finished = false;
};

class GameWorkerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loop_.ok());
    ASSERT_TRUE(services_.ok());
    std::filesystem::create_directories(folder_);
    // The demo product's binary is copied in as qxconsole.exe, the console tool the worker runs.
    std::filesystem::copy_file(KV_DEMO_PRODUCT_BIN, folder_ + "qxconsole.exe");
    // big.apk is just over 1,100,000 bytes and small.apk about 100,000; each starts with a
    // package= line naming its package.
    writeFile(www_.file("big.apk"), "package=com.demo.big\n" + std::string(1100000, 'b'));
    writeFile(www_.file("small.apk"), "package=com.demo.small\n" + std::string(100000, 's'));
  }
  // KV_DEMO_CONSOLE is set by the failure test; clearing it keeps it from reaching later tests.
  void TearDown() override { ::unsetenv("KV_DEMO_CONSOLE"); }

  GamePackageInfo entry(const std::string& appName, const std::string& file) const {
    GamePackageInfo info;
    info.appName = appName;
    info.packageName = "com.demo." + appName;
    // The referer and user agent set here are later looked for in the kv-services request log.
    info.downloadUrl = services_.httpUrl("/files/" + file);
    info.referer = "https://games.example/";
    info.userAgent = "GameAgent/2";
    return info;
  }

  // Runs the worker to its end on a game thread, its view calls on the UI loop.
  void runWorker(std::vector<GamePackageInfo> entries) {
    gamepkg::GamePackageWorker::Job job{folder_, std::move(entries), "big", "com.demo.big", ""};
    const UiTaskDispatcher::OwnerToken token = owner_.token();
    // View calls are posted to the UI task dispatcher under owner_'s token, so they run on loop_.
    gamepkg::UiPoster post = [token](std::function<void()> task) {
      UiTaskDispatcher::instance()->post(token, makeFunctionRunable(std::move(task)));
    };
    gamepkg::GamePackageWorker::Settings settings;
    // consoleWaitMs bounds the wait for the console tool at 3 s, which lets the hang case still
    // finish.
    settings.consoleWaitMs = 3000;
    settings.installDisplayMs = 10;
    ASSERT_TRUE(thread_.start(
        std::make_unique<gamepkg::GamePackageWorker>(std::move(job), post, &view_, settings)));
    ASSERT_TRUE(loop_.runUntil([this] { return view_.finished; }));
    // Stopping after the finish event waits for the game thread to end before the next run or the
    // fixture's end.
    thread_.stop(TaskThread::kWaitForever);
  }

  model_testing::ModelHome home_;
  model_testing::UiLoop loop_;
  testing_support::TempDir www_;
  testing_support::KvServices services_{{www_.path(), {}}};
  // Blanks, quotes and a dollar: the package path still reaches the console tool whole.
  const std::string folder_ = home_.path("my \"games\" $HOME/");
  RecordingView view_;
  UiTaskOwner owner_;
  // thread_ is declared last and so is destroyed first, before the view and owner its worker uses.
  TaskThread thread_;
};

TEST_F(GameWorkerTest, WholePackagesAreInstalledOthersFailAndTheEmulatorStillStarts) {
  GamePackageInfo refused = entry("x", "big.apk");
  refused.appName = "../x";
  runWorker({entry("small", "small.apk"), entry("big", "big.apk"), refused});

  // small fails its size check, big downloads and ../x is refused by name. Only big is then
  // installed, and the flow ends with the last installed package and two failures.
  EXPECT_EQ(view_.events, (std::vector<std::string>{
                              "started small", "failed small: the package is too small",
                              "started big", "started ../x", "failed ../x: its name is not allowed",
                              "installing", "installed com.demo.big", "finished com.demo.big 2"}));
  // The refused small package is removed and big.apk stays, with no .tmp file left. Nothing was
  // written one level above folder_ for ../x.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "small.apk"));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "big.apk"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "big.apk.tmp"));
  EXPECT_FALSE(std::filesystem::exists(home_.path("x.apk")));
  EXPECT_EQ(readFile(folder_ + "data/apps.text"), "com.demo.big\n");
  // The console tool logs its arguments separated by tabs; the package path must appear as one of
  // them, and small.apk never.
  const std::string record = readFile(folder_ + "qxconsole.exe_started.txt");
  EXPECT_NE(
      record.find("\tinstallapk\t--index\t0\t--filename\t" + folder_ + "big.apk\t--wait\t--hide\n"),
      std::string::npos)
      << record;
  EXPECT_EQ(record.find("small.apk"), std::string::npos);

  bool sawAgent = false;
  // At least one GET reached big.apk, and the log carries the entry's user agent and referer.
  for (const testing_support::LoggedRequest& request : services_.requests("/files/big.apk"))
    sawAgent = sawAgent || request.method == "GET";
  EXPECT_TRUE(sawAgent);
  const std::string log = services_.requestLog();
  EXPECT_NE(log.find("GameAgent/2"), std::string::npos);
  EXPECT_NE(log.find("https://games.example/"), std::string::npos);
  // No launcher: the service's game has no icon here.
  EXPECT_FALSE(std::filesystem::exists(home_.desktop() + "big.desktop"));
}

// An unnamed entry downloads to ".apk". A failed download still installs a whole left.apk from
// before, so no failure is counted.
TEST_F(GameWorkerTest, AnUnnamedGameAndAPackageAnEarlierRunLeftAreInstalled) {
  // Given by address alone (apkurl without name): its package file is ".apk".
  GamePackageInfo unnamed = entry("", "big.apk");
  unnamed.packageName = "com.demo.big";
  // This run's download fails, but an earlier run left the whole package.
  writeFile(folder_ + "left.apk", "package=com.demo.left\n" + std::string(1100000, 'l'));
  runWorker({unnamed, entry("left", "missing.apk")});

  // Both entries start before any install; the installs follow in entry order, and the last one,
  // left, is reported.
  EXPECT_EQ(view_.events, (std::vector<std::string>{
                              "started ", "started left", "installing", "installed com.demo.big",
                              "installed com.demo.left", "finished com.demo.left 0"}));
  EXPECT_TRUE(std::filesystem::exists(folder_ + ".apk"));
  EXPECT_EQ(readFile(folder_ + "data/apps.text"), "com.demo.big\ncom.demo.left\n");
}

TEST_F(GameWorkerTest, AConsoleToolFailureOrHangIsAFailedGame) {
  // A tool exiting with an error and one hanging past consoleWaitMs both end as one failure, with
  // no last package and no apps.text.
  for (const char* switches : {"--error=3", "--hang"}) {
    // view_ is reset so that each run's events start empty.
    view_ = RecordingView();
    ::setenv("KV_DEMO_CONSOLE", switches, 1);
    runWorker({entry("big", "big.apk")});
    EXPECT_EQ(view_.events.back(), "finished  1") << switches;
    EXPECT_FALSE(std::filesystem::exists(folder_ + "data/apps.text")) << switches;
  }
  // The worker leaves a console tool that outlived its wait running; the test ends it.
  const std::string record = readFile(folder_ + "qxconsole.exe_started.txt");
  // rfind finds the last run's pid, the hung tool's, and the 5 skips the "\tpid=" prefix.
  const size_t pid = record.rfind("\tpid=");
  ASSERT_NE(pid, std::string::npos);
  ::kill(std::stoi(record.substr(pid + 5)), SIGKILL);
}

}  // namespace
