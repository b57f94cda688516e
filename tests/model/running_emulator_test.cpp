// The environment check and killMainExe against real processes: the demo product's
// "qxplayer.exe" stands in for the emulator and starts a child of its own.
#include "model/qx_downloader_model.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/config_imp.h"
#include "model/model_home.h"
#include "model/ui_loop.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/model_observer_stub.h"
#include "support/temp_dir.h"
#include "system/process_list.h"
#include "system/settings.h"

extern char** environ;

namespace {

// The function name the check thread's log lines carry.
constexpr char kCheck[] = "QXDownloaderModel::_threadCheckMainExe";

// Whether `pid` has ended (gone, or a zombie waiting for whoever adopted it).
bool hasEnded(pid_t pid) {
  // A missing file leaves text empty, which counts as ended below.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces or ')', so the last ')' is used; the state letter
  // follows ") ", as in "1234 (qxplayer.exe) Z 1 …", where close + 2 is 'Z'.
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || text.compare(close + 2, 1, "Z") == 0;
}

bool emulatorRunsElsewhere() {
  utility::process::ProcessNameTable table;
  // Fills a table keyed by process name; a real emulator would make the expected false report
  // impossible.
  utility::process::getProcessRunningMac(table);
  return table.count("qxplayer.exe") != 0 || table.count("qxmultiplayerex.exe") != 0;
}

class RunningEmulatorTest : public testing::Test {
 protected:
  // online is what isOnline returns; every emulatorRunning value is recorded in order.
  void newModel(bool online) {
    QXDownloaderModel::Environment environment;
    environment.setReporterVersion = [](const std::string&) {};
    environment.isOnline = [online] { return online; };
    model_ = std::make_unique<QXDownloaderModel>(config_, environment);
    observer_.emulatorRunning = [this](bool running) { running_.push_back(running); };
    observer_.networkFailed = [this] { ++networkFailed_; };
    model_->setObserver(&observer_);
  }

  model_testing::ModelHome home_;
  testing_support::ModelObserverStub observer_;
  model_testing::UiLoop loop_;
  testing_support::LogCapture log_;
  const utility::Settings settings_;
  // Built on settings_, declared just above, which is initialised first.
  ConfigImp config_{"cn", settings_};
  std::unique_ptr<QXDownloaderModel> model_;
  std::vector<bool> running_;
  int networkFailed_ = 0;
};

TEST_F(RunningEmulatorTest, OnlineWithNothingRunningReportsFalseAfterOneSecond) {
  if (emulatorRunsElsewhere())
    GTEST_SKIP() << "an emulator process runs on this machine";
  newModel(true);
  const auto start = std::chrono::steady_clock::now();
  model_->startCheckMainExe();
  ASSERT_TRUE(loop_.runUntil([&] { return !running_.empty(); }));
  // Nothing running is reported only after at least a second has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(running_, std::vector<bool>{false});
  EXPECT_EQ(networkFailed_, 0);
  EXPECT_TRUE(log_.contains(kCheck, "has net?1"));
}

TEST_F(RunningEmulatorTest, OfflineReportsOnlyTheNetworkFailure) {
  newModel(false);
  model_->startCheckMainExe();
  ASSERT_TRUE(
      loop_.runUntil([&] { return networkFailed_ > 0 && log_.contains(kCheck, "has net?0"); }));
  // Destroying the model waits for the check thread; drain runs what it posted, so the counts are
  // final.
  model_.reset();  // waits for the check thread
  loop_.drain();
  EXPECT_EQ(networkFailed_, 1);
  EXPECT_TRUE(running_.empty());
}

TEST_F(RunningEmulatorTest, RunningStandInIsReportedAndKilledWithItsTree) {
  ASSERT_TRUE(loop_.ok());
  testing_support::TempDir folder;
  std::string player = folder.file("qxplayer.exe");
  const std::string record = folder.file("record.txt");
  // The demo product's emulator stand-in stays up for a minute with a child of its own.
  std::filesystem::copy_file(KV_DEMO_PRODUCT_BIN, player);
  // The test's own variables come first, then the inherited environment, and envp ends with a null
  // pointer as posix_spawn requires.
  std::vector<std::string> environment = {"KV_DEMO_PLAYER_MS=60000", "KV_DEMO_PLAYER_CHILD=1",
                                          "KV_DEMO_RECORD=" + record};
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  for (char** entry = environ; *entry != nullptr; ++entry)
    envp.push_back(*entry);
  envp.push_back(nullptr);
  std::vector<char*> argv = {player.data(), nullptr};
  pid_t standIn = -1;
  ASSERT_EQ(posix_spawn(&standIn, player.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  newModel(true);
  std::size_t childAt = std::string::npos;
  ASSERT_TRUE(loop_.runUntil([&] {
    childAt = testing_support::readFile(record).find("child=");
    return childAt != std::string::npos;
  }));
  const pid_t child = std::stoi(testing_support::readFile(record).substr(childAt + 6));

  model_->startCheckMainExe();
  ASSERT_TRUE(loop_.runUntil([&] { return !running_.empty(); }));
  EXPECT_EQ(running_, std::vector<bool>{true});

  // waitpid with WNOHANG is polled every 10 ms, with one 10-second deadline shared with the wait
  // for the child.
  model_->killMainExe();
  int status = 0;
  pid_t reaped = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((reaped = waitpid(standIn, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The child is not this process's child and cannot be waited for; hasEnded counts a zombie as
  // ended.
  while (!hasEnded(child) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(hasEnded(child));
  if (reaped != standIn) {
    ::kill(standIn, SIGKILL);
    waitpid(standIn, &status, 0);
    ADD_FAILURE() << "the stand-in survived";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // A surviving child is killed as well.
  if (!hasEnded(child))
    ::kill(child, SIGKILL);
}

}  // namespace
