// The main window's half that follows the workflow: the model's callbacks, the progress page,
// the simulated install progress, completion and the failure notices.
#include "gamepkg/game_shortcut.h"
#include "log/log.h"
#include "model/qx_downloader_model.h"
#include "system/usystem.h"
#include "telemetry/event_catalogue.h"
#include "telemetry/kv_reporter.h"
#include "transfer/function_runable.h"
#include "ui/downloader_error_box.h"
#include "ui/main_frame_texts.h"
#include "ui/message_box.h"
#include "flow/progress_text.h"
#include "ui/qx_downloader_main_frame.h"
#include "ui/toolkit/quit_message.h"

namespace {
// Period of the timer that onDownloaded starts; each tick calls installProgressTick, so during
// installation the bar moves on this clock rather than on reports from the model.
constexpr unsigned kInstallTickMs = 1000;
}

// Routes each model callback to the frame handler for the same event. Every lambda captures this,
// so clearModelCallbacks is the counterpart that has to run before the frame is gone.
void QXDownloaderMainFrame::fillModelCallbacks() {
  QXDownloaderModel& model = peers_.model;
  model.progressCallback = [this](int percent, int received, int total) {
    onProgress(percent, received, total);
  };
  model.downloadedCallback = [this] { onDownloaded(); };
  model.downloadFailedCallback = [this] { onDownloadFailed(); };
  model.installFinishedCallback = [this](bool done) { onInstallFinished(done); };
  model.emulatorRunningCallback = [this](bool running) { onEmulatorRunning(running); };
  model.networkFailedCallback = [this] { onNetworkFailed(); };
  model.installFailedCallback = [this](int code) { onInstallFailed(code); };
  model.alreadyInstalledCallback = [this] { onAlreadyInstalled(); };
  model.gamePackageCallback = [this] { onGamePackageResult(); };
}

void QXDownloaderMainFrame::clearModelCallbacks() {
  peers_.model.clearCallbacks();
}

// A percent of -1 means the download has not begun reporting sizes: the label shows the fetching
// text, the size label is emptied and the bar is left as it is. Otherwise, when the sizes markup
// comes back empty, the whole report is dropped, bar included, so the bar does not move without
// its sizes.
void QXDownloaderMainFrame::onProgress(int percent, int received, int total) {
  if (percent == -1) {
    setText("installprogresslabel", main_frame_texts::kFetching);
    setText("filenamelabel", "");
    return;
  }
  const std::string sizes = progress_text::downloadSizeMarkup(received, total);
  if (sizes.empty())
    return;
  setText("filenamelabel", sizes);
  setText("installprogresslabel", main_frame_texts::kDownloading);
  setProgress("installprogressbar", progress_text::shownDownloadPercent(percent));
}

// Download done: the model starts the installer, the bar jumps to kInstallStartPercent, and the
// timer drives the bar until onInstallFinished or a failure stops it.
void QXDownloaderMainFrame::onDownloaded() {
  setText("installprogresslabel", main_frame_texts::kInstalling);
  events::downloadSuccess();
  KVReporter::instance().flush();
  peers_.model.startInstall();
  setProgress("installprogressbar", progress_text::kInstallStartPercent);
  setText("filenamelabel", std::to_string(progress_text::kInstallStartPercent) + "%");
  // Stopped before starting, so a repeated download report restarts the ticks with a fresh period
  // instead of calling start on a running timer.
  progressTimer_.stop();
  progressTimer_.start(kInstallTickMs, makeFunctionRunable([this] { installProgressTick(); }));
  installPercent_ = progress_text::kInstallStartPercent;
}

void QXDownloaderMainFrame::installProgressTick() {
  // The counter goes to progress_text::installProgressTick, which returns the percent to show; the
  // bar and the label both show that one value.
  const int shown = progress_text::installProgressTick(installPercent_);
  setProgress("installprogressbar", shown);
  setText("filenamelabel", std::to_string(shown) + "%");
}

// Shows the download error dialog, reusing it when one is already open. Its callback clears
// errorBox_ first, so a failure during the retry it starts opens a fresh dialog; declining records
// kDownloadFailed. If Create fails, the pointer is dropped and no dialog appears.
void QXDownloaderMainFrame::onDownloadFailed() {
  if (!errorBox_) {
    errorBox_ = toolkit::CWindowWnd::Make<DownloaderErrorBox>(peers_.model, [this](bool retry) {
      errorBox_ = nullptr;
      if (retry) {
        peers_.model.realDownloadPlayer();
      } else {
        outcome_ = Outcome::kDownloadFailed;
      }
    });
    if (!errorBox_->Create(this, "")) {
      errorBox_ = nullptr;
      return;
    }
    errorBox_->CenterWindow();
  }
  errorBox_->ShowWindow(true, true);
}

void QXDownloaderMainFrame::onInstallFinished(bool /*done*/) {
  // dataError_ is set once a damaged or incomplete install has its own box; a finish report after
  // that must not fill the bar or continue to the finish.
  if (dataError_)
    return;
  progressTimer_.stop();
  setProgress("installprogressbar", 100);
  setText("filenamelabel", "100%");
  // The service's answer decides whether a game follows: an installer quicker than the
  // service must not make the run forget the game it names.
  if (gameAnswerPending_) {
    KV_LOG("installed; waiting for the download-URL service's answer");
    installFinishedWaiting_ = true;
    return;
  }
  onInstallFinishedWithGame();
}

void QXDownloaderMainFrame::startEmulatorAndClose() {
  // Without a game to bring: the finish page, the emulator, and the window closes itself.
  showTab(3);
  progressTimer_.stop();
  outcome_ = gamepkg::startWithGameArgument(peers_.model) ? Outcome::kEmulatorStarted
                                                          : Outcome::kEmulatorNotStarted;
  Close(1);
  quitWithoutAsking_ = true;
}

void QXDownloaderMainFrame::onAlreadyInstalled() {
  // An installed emulator was adopted: the game page waits for the service's answer, which
  // decides (onGamePackageResult).
  showTab(2);
  setText("apkinstallprogresslabel", main_frame_texts::kDownloadingGame);
}

// Closing the box by its x and pressing 退出 share one action: record kNoNetwork, then post the quit
// message. 重试 restarts the model's main-exe check. While this box is open, a second network
// failure shows nothing, because msg refuses a second box with the same text.
void QXDownloaderMainFrame::onNetworkFailed() {
  auto quit = [this] {
    outcome_ = Outcome::kNoNetwork;
    toolkit::PostQuitMessage();
  };
  msg::showMessageBox(this, text("prompt"), main_frame_texts::kNetworkFailed, quit,
                      msg::Selection{"退出", quit, false},
                      msg::Selection{"重试", [this] { peers_.model.startCheckMainExe(); }, true});
}

// Two installer codes count as a damaged or incomplete package; any other code is treated as a
// slow disk and only asks the user to wait.
void QXDownloaderMainFrame::onInstallFailed(int code) {
  if (code == QXDownloaderModel::kInstallerNotStarted ||
      code == QXDownloaderModel::kInstallerIncomplete) {
    const bool notStarted = code == QXDownloaderModel::kInstallerNotStarted;
    // Set before the box is shown: onInstallFinished then ignores a late finish report. The
    // outcome is already right if the box is dismissed, because this single-button form carries no
    // close action.
    dataError_ = true;
    progressTimer_.stop();
    quitWithoutAsking_ = true;
    outcome_ = notStarted ? Outcome::kPackageDamaged : Outcome::kInstallIncomplete;
    msg::showMessageBox(
        this, main_frame_texts::kInstallErrorTitle,
        notStarted ? main_frame_texts::kDamagedPackage : main_frame_texts::kInstallIncomplete,
        msg::Selection{text("view_help"),
                       [this] {
                         utility::usystem::openUrl(peers_.model.browserDownloadUrl());
                         hideWithShadow();
                         Close(1);
                       },
                       true});
    return;
  }
  showSlowDiskBox(main_frame_texts::kSlowDiskWait);
}

// Two buttons and no close action. 退出安装 reports the timeout, records kInstallTimedOut and closes
// the window. 继续等待 has an empty action, so it only dismisses the box. A call whose text is already
// showing adds no second box.
void QXDownloaderMainFrame::showSlowDiskBox(const char* text) {
  msg::showMessageBox(this, main_frame_texts::kPrompt, text,
                      msg::Selection{"退出安装",
                                     [this] {
                                       hideWithShadow();
                                       peers_.model.reportInstallTimeout();
                                       outcome_ = Outcome::kInstallTimedOut;
                                       Close(1);
                                     },
                                     false},
                      msg::Selection{"继续等待", {}, true});
}

void QXDownloaderMainFrame::showInstallErrorBox(const std::string& title,
                                                const std::string& body,
                                                const std::string& buttonText,
                                                const std::string& helpUrl) {
  // Set before showing, so the outcome holds even when the box is refused as a duplicate or closed
  // by its x, which runs no action here.
  outcome_ = Outcome::kInstallerError;
  msg::showMessageBox(this, title, body,
                      msg::Selection{buttonText,
                                     [this, helpUrl] {
                                       utility::usystem::openUrl(helpUrl);
                                       hideWithShadow();
                                       Close(1);
                                     },
                                     true});
}

// The damaged-package state of onInstallFailed without its box or outcome: later finish reports
// are ignored and the ticks stop.
void QXDownloaderMainFrame::markDamagedPackage() {
  dataError_ = true;
  progressTimer_.stop();
  quitWithoutAsking_ = true;
}
