// The main window's half of the game package: the service's answer, the hand-off after the
// installation, and the game page that follows the game worker.
#include "gamepkg/download_url_request.h"
#include "gamepkg/game_hand_off.h"
#include "gamepkg/game_shortcut.h"
#include "log/log.h"
#include "model/emulator_files.h"
#include "model/qx_downloader_model.h"
#include "system/process.h"
#include "ui/main_frame_texts.h"
#include "ui/message_box.h"
#include "ui/qx_downloader_main_frame.h"
#include "ui/toolkit/quit_message.h"

namespace {
// The game worker is asked to stop at shutdown and given this long before it is left behind.
constexpr unsigned kGameWorkerStopMs = 1000;
}  // namespace

// Runs when the service's answer arrives. Nothing more happens once a game flow has started. If
// the installation already finished and was waiting, the post-install step runs. Otherwise
// serviceResultStep chooses between waiting, starting an installed game, downloading games and
// starting with the game argument.
void QXDownloaderMainFrame::onGamePackageResult() {
  gameAnswerPending_ = false;
  if (gameFlowStarted_)
    return;
  // Cleared before the call so the waiting installation is handled once.
  if (installFinishedWaiting_) {
    installFinishedWaiting_ = false;
    onInstallFinishedWithGame();
    return;
  }
  QXDownloaderModel& model = peers_.model;
  switch (gamepkg::serviceResultStep(model)) {
    case gamepkg::ServiceResultStep::kWait:
      return;
    case gamepkg::ServiceResultStep::kStartInstalledGame: {
      gameFlowStarted_ = true;
      // This path uses the first package's name as the emulator's package argument.
      const std::string package = model.gamePackages().front().packageName;
      gamepkg::createApkShortCut(model);
      const bool started = utility::process::shell(
          model.getInstallPath() + emulator_files::kPlayerFile, "package=" + package, true, false);
      outcome_ = started ? Outcome::kEmulatorStarted : Outcome::kEmulatorNotStarted;
      Close(1);
      return;
    }
    case gamepkg::ServiceResultStep::kDownloadGames:
      startGameWorker();
      return;
    case gamepkg::ServiceResultStep::kGameArgument:
      gameFlowStarted_ = true;
      outcome_ = gamepkg::startWithGameArgument(model) ? Outcome::kEmulatorStarted
                                                       : Outcome::kEmulatorNotStarted;
      Close(1);
      return;
  }
}

// Runs after the installation when a game package is involved. installFinishedStep chooses a
// hand-off, the game download on tab 2, a plain emulator start, or a start with the game argument
// that quits the loop directly.
void QXDownloaderMainFrame::onInstallFinishedWithGame() {
  QXDownloaderModel& model = peers_.model;
  switch (gamepkg::installFinishedStep(model)) {
    case gamepkg::InstallFinishedStep::kGameArgumentHandOff:
      handOff(gamepkg::startWithGameArgument(model));
      return;
    case gamepkg::InstallFinishedStep::kDownloadGames:
      showTab(2);
      setText("apkinstallprogresslabel", main_frame_texts::kDownloadingGame);
      startGameWorker();
      return;
    case gamepkg::InstallFinishedStep::kApkArgumentHandOff:
      handOff(
          model.runPlayer(gamepkg::apkHandOffArgument(model.gamePackages().front().packageName)));
      return;
    case gamepkg::InstallFinishedStep::kStartEmulator:
      startEmulatorAndClose();
      return;
    // Here the window is hidden and the message loop is told to quit instead of going through
    // Close; the shortcut is made after the start.
    case gamepkg::InstallFinishedStep::kStartWithLaunchGame: {
      const bool started = gamepkg::startWithGameArgument(model);
      outcome_ = started ? Outcome::kEmulatorStarted : Outcome::kEmulatorNotStarted;
      hideWithShadow();
      gamepkg::createApkShortCut(model);
      toolkit::PostQuitMessage();
      return;
    }
  }
}

// Marks the game flow as taken and closes without the quit question; the shortcut is created after
// Close has been asked for.
void QXDownloaderMainFrame::handOff(bool started) {
  gameFlowStarted_ = true;
  outcome_ = started ? Outcome::kEmulatorStarted : Outcome::kEmulatorNotStarted;
  quitWithoutAsking_ = true;
  Close(1);
  gamepkg::createApkShortCut(peers_.model);
}

// Runs at most once with the other game steps, since gameFlowStarted_ is set first. If the worker
// cannot start, the flow finishes at once with every package counted as failed and no package
// name.
void QXDownloaderMainFrame::startGameWorker() {
  if (gameFlowStarted_)
    return;
  gameFlowStarted_ = true;
  quitWithoutAsking_ = true;
  if (!gamepkg::startGameWorker(gameThread_, peers_.model, owner_.token(), this))
    onGameFlowFinished("", static_cast<int>(peers_.model.gamePackages().size()));
}

// Stops the install ticker and gives the worker kGameWorkerStopMs, 1000 ms, to stop.
void QXDownloaderMainFrame::stopGameWorker() {
  KillTimer(kGameInstallTimerId);
  gameThread_.stop(kGameWorkerStopMs);
}

void QXDownloaderMainFrame::onGamePackageStarted(const GamePackageInfo&) {
  // Counts started packages so the download label can say which one is running.
  ++packageCounter_;
}

void QXDownloaderMainFrame::onGameDownloadProgress(uint64_t received, uint64_t total) {
  // Only the updates the throttle passes redraw the label, the sizes and the bar.
  if (!gameProgressThrottle_.pass(received, total))
    return;
  const int percent = gamepkg::gameDownloadPercent(received, total);
  setText("apkinstallprogresslabel",
          gamepkg::gameDownloadLabel(packageCounter_, peers_.model.gamePackages().size()));
  setText("apkfilenamelabel", gamepkg::gameDownloadSizeMarkup(received, total));
  setProgress("apkinstallprogressbar", percent);
  KV_LOG("download apk progress: %d", percent);
}

void QXDownloaderMainFrame::onGamePackageFailed(const GamePackageInfo& entry,
                                                const std::string& reason) {
  ++gameFailures_;
  KV_LOG("game %s failed: %s", entry.appName.c_str(), reason.c_str());
  setText("apkinstallprogresslabel",
          std::string(main_frame_texts::kGameFailedLabel) + " (" + entry.appName + ")");
}

void QXDownloaderMainFrame::onGameInstallStarted() {
  setText("apkinstallprogresslabel", gamepkg::kInstallingGameText);
  setText("apkfilenamelabel", "1%");
  // A fresh step sequence for each install, driven by the timer until finished() stops it.
  gameInstallSteps_ = gamepkg::GameInstallSteps();
  SetTimer(kGameInstallTimerId, kGameInstallTickMs);
}

void QXDownloaderMainFrame::gameInstallTick() {
  const int value = gameInstallSteps_.tick();
  setProgress("apkinstallprogressbar", value);
  setText("apkfilenamelabel", std::to_string(value) + "%");
  if (gameInstallSteps_.finished())
    KillTimer(kGameInstallTimerId);
}

void QXDownloaderMainFrame::onGameInstalled(const GamePackageInfo& entry) {
  KV_LOG("game %s installed", entry.packageName.c_str());
}

// Starts the emulator with the last package. If it does not start, the outcome is
// kEmulatorNotStarted; if it starts, failures give kGameFailed and none give kEmulatorStarted.
// Only a started emulator with failures keeps the window for a box: 2 failures and a start show
// the box, while 0 failures close at once.
void QXDownloaderMainFrame::onGameFlowFinished(const std::string& lastPackage, int failures) {
  KillTimer(kGameInstallTimerId);
  const bool started =
      utility::process::shell(peers_.model.getInstallPath() + emulator_files::kPlayerFile,
                              "package=" + lastPackage, true, false);
  if (!started)
    outcome_ = Outcome::kEmulatorNotStarted;
  else
    outcome_ = failures > 0 ? Outcome::kGameFailed : Outcome::kEmulatorStarted;
  if (failures == 0 || !started) {
    Close(1);
    return;
  }
  // The emulator runs already; the window stays until the user has read why the game is missing.
  msg::showMessageBox(
      this, main_frame_texts::kPrompt, main_frame_texts::kGameFailed, [this] { Close(1); },
      msg::Selection{"好的", [this] { Close(1); }, true});
}
