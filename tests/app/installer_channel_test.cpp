#include "app/installer_channel.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/installer_channel_view.h"
#include "model/config_imp.h"
#include "model/model_home.h"
#include "model/qx_downloader_model.h"
#include "support/log_capture.h"
#include "system/settings.h"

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

}  // namespace
