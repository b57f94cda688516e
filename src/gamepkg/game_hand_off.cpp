/*
 * Turns the model's launch fields and game list into the next step after the emulator's install or
 * the service's answer, and starts the worker that carries out the game downloads; the decisions
 * only read the model.
 */
#include "gamepkg/game_hand_off.h"

#include "gamepkg/game_shortcut.h"
#include "model/qx_downloader_model.h"
#include "transfer/ui_task_owner.h"

namespace gamepkg {

InstallFinishedStep installFinishedStep(const QXDownloaderModel& model) {
  // Checked first: a game id without file flag "1" wins even when the service has added games.
  if (!model.gameId().empty() && model.fileFlag() != "1")
    return InstallFinishedStep::kGameArgumentHandOff;
  if (!model.gamePackages().empty()) {
    const GamePackageInfo& first = model.gamePackages().front();
    // Only the first entry decides: no package name, or an address present, means downloading.
    if (first.packageName.empty() || !first.downloadUrl.empty())
      return InstallFinishedStep::kDownloadGames;
    return InstallFinishedStep::kApkArgumentHandOff;
  }
  if (model.package().empty() && model.gameId().empty())
    return InstallFinishedStep::kStartEmulator;
  return InstallFinishedStep::kStartWithLaunchGame;
}

ServiceResultStep serviceResultStep(const QXDownloaderModel& model) {
  if (model.workflowState() != QXDownloaderModel::kInstalled)
    return ServiceResultStep::kWait;
  if (model.gamePackages().empty())
    return ServiceResultStep::kGameArgument;
  const GamePackageInfo& first = model.gamePackages().front();
  // An installed first game skips the download; an entry without a package name is always
  // downloaded.
  if (!first.packageName.empty() && isApkInstalled(model.getInstallPath(), first.packageName))
    return ServiceResultStep::kStartInstalledGame;
  return ServiceResultStep::kDownloadGames;
}

std::string apkHandOffArgument(const std::string& packageName) {
  return "apk=|show=true|package=" + packageName + "|downloadpackage=" + packageName;
}

bool startGameWorker(TaskThread& thread,
                     const QXDownloaderModel& model,
                     UiTaskDispatcher::OwnerToken owner,
                     GameInstallView* view,
                     GamePackageWorker::Settings settings) {
  // The job copies the list and the current game on the UI thread, so the worker never reads the
  // model.
  GamePackageWorker::Job job{model.getInstallPath(), model.gamePackages(), model.currentAppName(),
                             model.currentPackageName(), model.currentIconUrl()};
  UiPoster post = [owner](std::function<void()> task) {
    UiTaskOwner::postUnder(owner, std::move(task));
  };
  return thread.start(
      std::make_unique<GamePackageWorker>(std::move(job), std::move(post), view, settings));
}

}  // namespace gamepkg
