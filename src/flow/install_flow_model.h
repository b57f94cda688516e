// InstallFlowModel: what the install flow asks of the workflow below it (the model, the game
// add-on, the disks, the reporter). The program's one implementation is WorkflowModel over
// QXDownloaderModel; tests give a fake. Reports come back through the QXDownloaderModelObserver
// the flow registers.
//
// Threads: UI thread only; `done` callbacks run there too.
#ifndef FLOW_INSTALL_FLOW_MODEL_H_
#define FLOW_INSTALL_FLOW_MODEL_H_

#include <functional>
#include <string>

#include "gamepkg/game_hand_off.h"
#include "gamepkg/game_package_worker.h"
#include "model/qx_downloader_model.h"
#include "transfer/failure_cause.h"

// The facts of an install folder the start checks judge.
struct FolderFacts {
  bool usable = false;         // an absolute folder the user may create and write
  bool systemFolder = false;   // under one of the system's own folders
  bool holdsEmulator = false;  // an installation is there (it is overwritten: no space needed)
  double freeMB = 0;
};

// The events the flow reports (each is sent at once).
enum class FlowEvent {
  kStartInstall,         // "downloader_start_install"
  kStartInstallNoSpace,  // "downloader_start_install_fail", "space_notEnough"
  kDownloadSuccess,      // "download_success"
  kCancelNormal,         // "user_cancel": "normal", "UN_DL"
  kCancelDownloading,    // "user_cancel": "downloading", "DL_ING"
  kCancelInstalled,      // "user_cancel": "installed", "DL_DONE"
  kCancelWin32,          // "user_cancel": "win_32", "UN_DL"
  kNoVtDisplay,          // "downloader_no_vt_kv5_display" (maker, product)
  kNoVtKv5,
  kNoVtKv9,
  kNoVtClose,
};

// How the emulator is started at the end.
enum class EmulatorLaunch {
  kWithLaunchGame,  // with the launch parameters' game argument (or none)
  kApkHandOff,      // the emulator fetches the first game's package itself
  kWithPackage,     // "package=<package>" (a game installed by this run, or none)
};

class InstallFlowModel {
 public:
  virtual void setObserver(QXDownloaderModelObserver* observer) = 0;

  virtual std::string installPath() const = 0;
  // Makes `picked` (a folder the user named) the install folder by the folder chooser's rule
  // (the product's sub-folder appended where it belongs).
  virtual void chooseInstallFolder(const std::string& picked) = 0;
  virtual FolderFacts folderFacts(const std::string& folder) const = 0;
  // Whether the settings name a usable trusted-publisher list (else no package can verify).
  virtual bool canVerifyPackages() const = 0;
  // Whether the edition needs hardware virtualisation (edition 9).
  virtual bool needsVirtualisation() const = 0;
  virtual std::string browserDownloadUrl() const = 0;
  virtual transfer::FailureCause lastDownloadFailure() const = 0;
  // The names and pids of the emulator's processes that run, for the user ("qxplayer.exe (pid
  // 12)"); empty when none.
  virtual std::string runningEmulatorProcesses() const = 0;

  virtual void startEnvironmentCheck() = 0;
  // Stops the running emulator off the UI thread and waits up to `waitMs` for its processes to
  // end; `done(ended)` follows on the UI thread (not when the flow is gone).
  virtual void stopRunningEmulator(unsigned waitMs, std::function<void(bool ended)> done) = 0;
  // Adopts an installation found machine-wide; true when one was (onAlreadyInstalled follows).
  virtual bool adoptInstalledEmulator() = 0;
  // Asks the download-URL service for the run's game (onGamePackageResult follows).
  virtual void requestGame() = 0;
  virtual void startDownload() = 0;
  virtual void startInstall() = 0;
  // The user gave up on a slow installer: reported as timed out.
  virtual void reportInstallTimeout() = 0;
  // The run ends before the installer did: it is ended (TERM, then KILL after a bound), so no
  // process of the run is left behind.
  virtual void endInstaller() = 0;
  // The user quit while the download ran: the end of the run reports it with the logs.
  virtual void markQuitWhileDownloading() = 0;
  virtual void switchToEdition5() = 0;

  virtual gamepkg::InstallFinishedStep installFinishedStep() const = 0;
  virtual gamepkg::ServiceResultStep serviceResultStep() const = 0;
  // The games of the run (the service's one is last).
  virtual std::vector<GamePackageInfo> games() const = 0;
  // Starts the game worker, whose reports reach `view` on the UI thread; false when it did not
  // start.
  virtual bool startGameWorker(gamepkg::GameInstallView& view) = 0;
  virtual void stopGameWorker() = 0;
  // Starts the emulator; `package` for kWithPackage. `command` gets what was started, for the
  // user. False when it could not be started.
  virtual bool startEmulator(EmulatorLaunch launch,
                             const std::string& package,
                             std::string& command) = 0;
  // Makes the service's game's launcher and menu entry (nothing without such a game).
  virtual void createGameLauncher() = 0;
  // The service's game's desktop launcher when there is one; else empty.
  virtual std::string gameLauncher() const = 0;

  virtual void report(FlowEvent event,
                      const std::string& first = {},
                      const std::string& second = {}) = 0;

 protected:
  ~InstallFlowModel() = default;
};

#endif  // FLOW_INSTALL_FLOW_MODEL_H_
