// The main window's environment notices: hardware virtualisation, 32-bit systems and a running
// emulator, each of which may stand between the user and the install button.
#include "gamepkg/download_url_request.h"
#include "log/log.h"
#include "model/config_imp.h"
#include "model/qx_downloader_model.h"
#include "telemetry/event_catalogue.h"
#include "telemetry/kv_reporter.h"
#include "transfer/async_launch.h"
#include "transfer/ui_task_owner.h"
#include "ui/kv_to32_player_frame.h"
#include "ui/main_frame_texts.h"
#include "ui/message_box.h"
#include "ui/qx_downloader_main_frame.h"

namespace {
// The edition that needs no virtualisation ("5" in the texts).
constexpr int kEdition5Code = 4;
constexpr int kEdition9Code = 3;
}  // namespace

void QXDownloaderMainFrame::onVTStatus(bool vtOn,
                                       const std::string& productName,
                                       const std::string& manufacturer) {
  KV_LOG("vt open status %d", vtOn ? 1 : 0);
  if (vtOn || peers_.config.editionCode() != kEdition9Code) {
    // Only edition 9 needs virtualisation; for the others there is nothing to ask, and a
    // start waiting for the answer must not wait for ever.
    vtResolved();
    return;
  }
  msg::showMessageBox(
      this, main_frame_texts::kPrompt, main_frame_texts::kNoVt,
      [this] {
        Close(1);
        events::noVtClickClose();
        KVReporter::instance().flush();
      },
      msg::Selection{"下载Korvane5",
                     [this] {
                       switchToEdition5();
                       vtResolved();
                       events::noVtClickKv5();
                       KVReporter::instance().flush();
                     },
                     true},
      msg::Selection{"继续下载Korvane9",
                     [this] {
                       vtResolved();
                       events::noVtClickKv9();
                       KVReporter::instance().flush();
                     },
                     true});
  events::noVtDisplay(manufacturer, productName);
}

void QXDownloaderMainFrame::vtResolved() {
  vtStatusKnown_ = true;
  if (startPending_) {
    startPending_ = false;
    onInstallClicked();
  }
}

void QXDownloaderMainFrame::switchToEdition5() {
  peers_.config.setEditionCode(kEdition5Code);
  peers_.model.resetForEdition();
  refreshEditionTexts();
}

void QXDownloaderMainFrame::refreshEditionTexts() {
  setText("pathedit", peers_.model.getInstallPath());
  refreshTitle();
  setText("nameLabel", main_frame_texts::kEdition5Name);
}

void QXDownloaderMainFrame::show32BitNotice() {
  msg::showMessageBox(this, main_frame_texts::kPrompt, main_frame_texts::k32Bit,
                      msg::Selection{"退出",
                                     [this] {
                                       events::userCancel(events::CancelCase::kWin32);
                                       KVReporter::instance().flush();
                                       outcome_ = Outcome::kUnsupportedSystem;
                                     },
                                     false},
                      msg::Selection{"立即下载", [this] { show32BitOffer(); }, true});
}

void QXDownloaderMainFrame::show32BitOffer() {
  if (!to32Window_) {
    QXDownloaderModel* model = &peers_.model;
    to32Window_ =
        toolkit::CWindowWnd::Make<KVTo32PlayerFrame>([model] { return model->getVersionCode(); },
                                                     [this] {
                                                       peers_.config.setEditionCode(kEdition5Code);
                                                       peers_.model.resetForEdition();
                                                       refreshEditionTexts();
                                                       to32Window_ = nullptr;
                                                       // No probe runs on this path; the switch
                                                       // itself settles the question, so a start
                                                       // click does not wait for a second launch.
                                                       vtResolved();
                                                     });
    if (!to32Window_->Create(this, "")) {
      to32Window_ = nullptr;
      return;
    }
    to32Window_->CenterWindow();
  }
  to32Window_->ShowWindow(true, true);
}

void QXDownloaderMainFrame::onEmulatorRunning(bool running) {
  if (!running) {
    environmentReady();
    return;
  }
  auto cancel = [this] {
    outcome_ = Outcome::kEmulatorRunning;
    Close(1);
  };
  msg::showMessageBox(this, text("prompt"), text("install_mainframe_running_notice"), cancel,
                      msg::Selection{"取消安装", cancel, false},
                      msg::Selection{"继续安装", [this] { continueDespiteRunning(); }, true});
}

void QXDownloaderMainFrame::continueDespiteRunning() {
  if (waitingForEmulatorExit_)
    return;
  waitingForEmulatorExit_ = true;
  setVisible("installnowbtn", false);
  setText("preReadyLabel", text("exist_wait"));
  setVisible("preReadyLabel", true);
  // Ending the emulator can take seconds; the window keeps painting and answering meanwhile.
  QXDownloaderModel* model = &peers_.model;
  const UiTaskDispatcher::OwnerToken token = owner_.token();
  QXDownloaderMainFrame* self = this;
  const bool launched = transfer::launchAsync([model, token, self] {
    model->killMainExe();
    UiTaskOwner::postUnder(token, [self] {
      self->waitingForEmulatorExit_ = false;
      self->environmentReady();
    });
  });
  if (!launched) {
    peers_.model.killMainExe();
    waitingForEmulatorExit_ = false;
    environmentReady();
  }
}

void QXDownloaderMainFrame::environmentReady() {
  setVisible("protocoleLayout", true);
  setVisible("installnowbtn", true);
  setVisible("preReadyLabel", false);
  peers_.model.useInstalledPlayer();
  // A second environment check (after the network notice) must not ask again: its answer
  // would add the game twice.
  if (!gameRequested_) {
    gameRequested_ = true;
    gameAnswerPending_ = true;
    gamepkg::requestDownloadApk(peers_.model);
  }
}
