#include "gamepkg/game_hand_off.h"

#include "gamepkg/game_shortcut.h"
#include "model/qx_downloader_model.h"

namespace gamepkg {

InstallFinishedStep installFinishedStep(const QXDownloaderModel& model) {
  if (!model.gameId().empty() && model.fileFlag() != "1")
    return InstallFinishedStep::kGameArgumentHandOff;
  if (!model.gamePackages().empty()) {
    const GamePackageInfo& first = model.gamePackages().front();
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
  if (!first.packageName.empty() && isApkInstalled(model.getInstallPath(), first.packageName))
    return ServiceResultStep::kStartInstalledGame;
  return ServiceResultStep::kDownloadGames;
}

std::string apkHandOffArgument(const std::string& packageName) {
  return "apk=|show=true|package=" + packageName + "|downloadpackage=" + packageName;
}

}  // namespace gamepkg
