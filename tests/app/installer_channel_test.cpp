#include "app/installer_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/installer_channel_view.h"
#include "model/config_imp.h"
#include "model/model_home.h"
#include "model/qx_downloader_model.h"
#include "support/log_capture.h"
#include "support/model_observer_stub.h"
#include "system/settings.h"
#include "transfer/ui_task_dispatcher.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kHandler[] = "QXDownloaderImpl::onHandleWindowIPC";
constexpr char kHelpUrl[] = "https://help.test/install-error";

class FakeView : public InstallerChannelView {
 public:
  void showMainFrame() override { calls.push_back("showMainFrame"); }
  void showInstallErrorBox(const InstallErrorBox& shown) override {
    calls.push_back("showInstallErrorBox");
    box = shown;
  }
  void markDamagedPackage() override { calls.push_back("markDamagedPackage"); }

  std::vector<std::string> calls;
  InstallErrorBox box;
};

class InstallerChannelTest : public ::testing::Test {
 protected:
  InstallerChannelTest()
      : config_("cn", settings_),
        model_(config_),
        channel_({model_, view_,
                  [this](const std::string& reason) { failReasons_.push_back(reason); },
                  [this](const std::string& key) { events_.push_back(key); }, kHelpUrl}) {}

  model_testing::ModelHome home_;
  testing_support::LogCapture log_;
  const utility::Settings settings_;
  ConfigImp config_;
  QXDownloaderModel model_;
  FakeView view_;
  std::vector<std::string> failReasons_;
  std::vector<std::string> events_;
  InstallerChannel channel_;
};

TEST_F(InstallerChannelTest, InstallErrorFailsTheRunShowsTheHelpBoxAndMarksThePackage) {
  struct Case {
    uint64_t wParam;
    const char* code;
  };
  // The installer posts a C int: a negative code arrives in the low 32 bits.
  for (const Case& c : {Case{1603, "1603"}, Case{0, "0"}, Case{0xFFFFFFFFu, "-1"}}) {
    SCOPED_TRACE(c.code);
    QXDownloaderModel model(config_);
    model.setWorkflowState(QXDownloaderModel::kInstalling);
    FakeView view;
    std::vector<std::string> reasons;
    InstallerChannel channel(
        {model, view, [&](const std::string& reason) { reasons.push_back(reason); },
         [this](const std::string& key) { events_.push_back(key); }, kHelpUrl});
    log_.clear();

    channel.onHandleWindowIPC(IPC_INSTALL_ERROR, c.wParam, 0);

    EXPECT_THAT(reasons, ElementsAre(std::string("errorcode_") + c.code));
    EXPECT_EQ(model.workflowState(), QXDownloaderModel::kInstallFailed);
    EXPECT_TRUE(model.deletePackage());
    EXPECT_THAT(view.calls, ElementsAre("showInstallErrorBox", "markDamagedPackage"));
    EXPECT_EQ(view.box.title, "安装错误");
    EXPECT_EQ(view.box.text, "安装失败，请点击“查看帮助”按顺序处理");
    EXPECT_EQ(view.box.buttonTextKey, "view_help");
    EXPECT_EQ(view.box.helpUrl, kHelpUrl);
    EXPECT_EQ(std::to_string(view.box.errorCode), c.code);
    EXPECT_TRUE(log_.contains(kHandler, "onHandleWindowIPC, msg = 11124"));
    EXPECT_TRUE(log_.contains(kHandler, std::string("install error ") + c.code));
    EXPECT_TRUE(log_.contains(kHandler, std::string("player install error! ") + c.code));
    EXPECT_TRUE(log_.contains("QXDownloaderModel::setDeletePackageByExist", "delete package"));
  }
  EXPECT_TRUE(events_.empty());
}

TEST_F(InstallerChannelTest, EachInstallSuccessMarksInstalledClearsTheRecordAndReports) {
  ASSERT_TRUE(config_.setDownloadingVersion(home_.diskRoot() + "kvqcdrop/Korvane9/"));
  model_.setWorkflowState(QXDownloaderModel::kInstalling);

  channel_.onHandleWindowIPC(IPC_INSTALL_SUCCESS, 0, 0);
  EXPECT_EQ(model_.workflowState(), QXDownloaderModel::kInstalled);
  EXPECT_EQ(config_.getDownloadingVersion(), "");
  channel_.onHandleWindowIPC(IPC_INSTALL_SUCCESS, 0, 0);

  EXPECT_THAT(events_, ElementsAre("complete_install", "complete_install"));
  EXPECT_TRUE(log_.contains(kHandler, "install sucess"));
  EXPECT_TRUE(failReasons_.empty());
  EXPECT_TRUE(view_.calls.empty());
  EXPECT_FALSE(model_.deletePackage());
}

TEST_F(InstallerChannelTest, ProgressAndUnknownNumbersOnlyLog) {
  model_.setWorkflowState(QXDownloaderModel::kInstalling);
  channel_.onHandleWindowIPC(IPC_INSTALL_PROGRESS, 57, 0);
  channel_.onHandleWindowIPC(utility::kWmUser + 1, 9, 9);

  EXPECT_TRUE(log_.contains(kHandler, "install progress: 57"));
  EXPECT_TRUE(log_.contains(kHandler, "onHandleWindowIPC, msg = 1025"));
  EXPECT_EQ(model_.workflowState(), QXDownloaderModel::kInstalling);
  EXPECT_TRUE(view_.calls.empty());
  EXPECT_TRUE(failReasons_.empty());
  EXPECT_TRUE(events_.empty());
}

TEST_F(InstallerChannelTest, SecondCopyBringsTheWindowForwardOverTheChannel) {
  GMainContext* context = g_main_context_new();
  const std::string name = "kv-test-channel-" + std::to_string(::getpid());
  ASSERT_TRUE(channel_.create(name, context));
  InstallerChannel second(
      {model_, view_, [](const std::string&) {}, [](const std::string&) {}, kHelpUrl});
  EXPECT_FALSE(second.create(name, context)) << "one receiver per name and user";

  utility::WindowIPC peer;
  ASSERT_TRUE(peer.open(name));
  ASSERT_TRUE(peer.postMessage(IPC_SHOW_WINDOW, 0, 0));
  // The datagram is queued before the first iteration, which therefore finds it ready.
  for (int i = 0; i < 100 && view_.calls.empty(); ++i)
    g_main_context_iteration(context, FALSE);

  EXPECT_THAT(view_.calls, ElementsAre("showMainFrame"));
  EXPECT_TRUE(log_.contains(kHandler, "onHandleWindowIPC, msg = 11123"));
  g_main_context_unref(context);
}

// The installer posts its success and exits while the UI thread is busy: it polled before the
// messages came, and the install thread has queued the end of the run by the time the dispatcher
// has its turn in that same iteration. The success is still handled first, so the run's events
// keep the installer's order ("complete_install" before the emulator's start that the finished
// run leads to).
TEST_F(InstallerChannelTest, SuccessPostedBeforeTheInstallerExitsIsHandledBeforeTheRunFinishes) {
  GMainContext* context = g_main_context_new();
  bool ended = false;
  // Other work of the UI thread in the iteration that polled before the installer's messages: it
  // starts the installer and returns once the install thread has queued the end of the run.
  std::function<void()> busy = [&] {
    model_.startInstall();
    ended = model_.waitForInstallThreadForTesting(60000);
  };
  GSource* busySource = g_idle_source_new();
  g_source_set_priority(busySource, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      busySource,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      &busy, nullptr);
  // Attached before the dispatcher, so dispatched ahead of it in the same iteration.
  g_source_attach(busySource, context);
  g_source_unref(busySource);
  ASSERT_TRUE(UiTaskDispatcher::create(context));
  // The dispatcher is ready at the poll, so it runs in the busy iteration.
  UiTaskDispatcher::instance()->runOnUiThread([] {});
  const std::string name = "kv-test-install-" + std::to_string(::getpid());
  ASSERT_TRUE(channel_.create(name, context));
  testing_support::ModelObserverStub observer;
  observer.installFinished = [this] { events_.push_back("finished"); };
  observer.installFailed = [this](testing_support::ModelObserverStub::InstallerFailure) {
    events_.push_back("failed");
  };
  model_.setObserver(&observer);
  const std::string folder = home_.path("games/");
  std::filesystem::create_directories(folder);
  model_.setInstallPath(folder);
  // The signed demo installer: progress, then its success, on this test's channel.
  std::filesystem::copy_file(
      std::string(KV_DEMO_PACKAGE_DIR) + "/www/download/tenwhirl9/kvinst_9.5.17_qcdrop.exe",
      model_.packageFilePath());
  ASSERT_EQ(::chmod(model_.packageFilePath().c_str(), 0755), 0);
  ASSERT_EQ(::setenv("KV_DEMO_INSTALLER", ("--channel=" + name).c_str(), 1), 0);

  for (int i = 0; i < 100 && events_.size() < 2; ++i)
    g_main_context_iteration(context, FALSE);
  ::unsetenv("KV_DEMO_INSTALLER");

  EXPECT_TRUE(ended);
  EXPECT_THAT(events_, ElementsAre("complete_install", "finished"));
  EXPECT_EQ(model_.workflowState(), QXDownloaderModel::kFinished);
  model_.setObserver(nullptr);
  UiTaskDispatcher::destroyForTesting();
  g_main_context_unref(context);
}

}  // namespace
