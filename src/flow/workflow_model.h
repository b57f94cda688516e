// WorkflowModel: the install flow's InstallFlowModel over the program's own pieces: the workflow
// model, the product profile, the game add-on, the disks, the process list and the reporter.
//
// Threads: UI thread only; the emulator's stop and the game worker run on threads of their own
// and report back through tasks posted under this object's owner token.
//
// Ownership: everything in Peers is only looked through and must outlive this object. The game
// worker's thread is this object's; destroying it stops the worker (bounded).
#ifndef FLOW_WORKFLOW_MODEL_H_
#define FLOW_WORKFLOW_MODEL_H_

#include "flow/install_flow_model.h"
#include "gamepkg/game_package_worker.h"
#include "transfer/task_thread.h"
#include "transfer/ui_task_owner.h"

class ConfigImp;
class KVReporter;
namespace utility {
class Settings;
}

class WorkflowModel final : public InstallFlowModel {
 public:
  struct Peers {
    QXDownloaderModel& model;
    ConfigImp& config;
    const utility::Settings& settings;
    KVReporter& reporter;
    // The game worker's waits (the console tool's run, the pause before it).
    gamepkg::GamePackageWorker::Settings gameWorker{};
  };

  explicit WorkflowModel(Peers peers);
  WorkflowModel(const WorkflowModel&) = delete;
  WorkflowModel& operator=(const WorkflowModel&) = delete;
  ~WorkflowModel();

  void setObserver(QXDownloaderModelObserver* observer) override;
  std::string installPath() const override;
  void chooseInstallFolder(const std::string& picked) override;
  FolderFacts folderFacts(const std::string& folder) const override;
  bool canVerifyPackages() const override;
  bool needsVirtualisation() const override;
  std::string browserDownloadUrl() const override;
  transfer::FailureCause lastDownloadFailure() const override;
  std::string runningEmulatorProcesses() const override;
  void startEnvironmentCheck() override;
  void stopRunningEmulator(unsigned waitMs, std::function<void(bool)> done) override;
  bool adoptInstalledEmulator() override;
  void requestGame() override;
  void startDownload() override;
  void startInstall() override;
  void reportInstallTimeout() override;
  void endInstaller() override;
  void markQuitWhileDownloading() override;
  void switchToEdition5() override;
  gamepkg::InstallFinishedStep installFinishedStep() const override;
  gamepkg::ServiceResultStep serviceResultStep() const override;
  std::vector<GamePackageInfo> games() const override;
  bool startGameWorker(gamepkg::GameInstallView& view) override;
  void stopGameWorker() override;
  bool startEmulator(EmulatorLaunch launch,
                     const std::string& package,
                     std::string& command) override;
  void createGameLauncher() override;
  std::string gameLauncher() const override;
  void report(FlowEvent event, const std::string& first, const std::string& second) override;

 private:
  Peers peers_;
  TaskThread gameThread_;
  // Declared last: tasks still queued are dropped before anything above goes.
  UiTaskOwner owner_;
};

#endif  // FLOW_WORKFLOW_MODEL_H_
