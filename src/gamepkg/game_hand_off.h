// Who takes over once the emulator is there: the decisions shared by the window and the console.
// Both only read the model; the front-ends carry them out.
//
// Threads: UI thread (the model's launch fields and game list live there).
#ifndef GAMEPKG_GAME_HAND_OFF_H_
#define GAMEPKG_GAME_HAND_OFF_H_

#include <string>

#include "gamepkg/game_package_worker.h"
#include "transfer/task_thread.h"
#include "transfer/ui_task_dispatcher.h"

class QXDownloaderModel;

namespace gamepkg {

// After a fresh installation of the emulator.
enum class InstallFinishedStep {
  // A game id without file flag "1": the emulator starts with the launch game's argument, then
  // launcher and end.
  kGameArgumentHandOff,
  // The first game has an address (or no package name): its download and install follow.
  kDownloadGames,
  // The first game names a package without an address: the emulator fetches it itself
  // (apkHandOffArgument), then launcher and end.
  kApkArgumentHandOff,
  // Nothing of a game at all: the emulator starts, the window closes.
  kStartEmulator,
  // A launch package or game id but no entry: the emulator starts with the game's argument.
  kStartWithLaunchGame,
};
InstallFinishedStep installFinishedStep(const QXDownloaderModel& model);

// When the service's answer arrives (gamePackageCallback).
enum class ServiceResultStep {
  kWait,                // the emulator is not installed yet: the install's end decides
  kStartInstalledGame,  // the first game is in the emulator already: launcher, start, close
  kDownloadGames,       // the first game is to be downloaded and installed
  kGameArgument,        // no game: the emulator starts with the launch game's argument
};
ServiceResultStep serviceResultStep(const QXDownloaderModel& model);

// "apk=|show=true|package=P|downloadpackage=P".
std::string apkHandOffArgument(const std::string& packageName);

// Starts the game worker on `thread` over the model's game list and the service's game. Its
// reports reach `view` on the UI thread under `owner`, so none arrives once the owner is gone.
// False when the thread did not start.
bool startGameWorker(TaskThread& thread,
                     const QXDownloaderModel& model,
                     UiTaskDispatcher::OwnerToken owner,
                     GameInstallView* view,
                     GamePackageWorker::Settings settings = GamePackageWorker::Settings());

}  // namespace gamepkg

#endif  // GAMEPKG_GAME_HAND_OFF_H_
