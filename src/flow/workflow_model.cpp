/*
 * Implements InstallFlowModel mostly by forwarding to the QXDownloaderModel, ConfigImp, settings
 * and reporter held in Peers, and adds disk, process and launcher lookups where the flow needs
 * facts. Two pieces of work run off the UI thread: stopRunningEmulator on an async launch, and the
 * game worker on gameThread_. Both hand their results back through tasks posted under owner_'s
 * token, so tasks still queued after owner_ cancels are dropped. The destructor cancels first and
 * then waits at most kGameWorkerStopMs for the game thread.
 */
#include "flow/workflow_model.h"

#include <utility>

#include "flow/install_folder_rules.h"
#include "gamepkg/download_url_request.h"
#include "gamepkg/game_shortcut.h"
#include "log/log.h"
#include "model/config_imp.h"
#include "model/emulator_files.h"
#include "system/disk.h"
#include "system/package_signature.h"
#include "system/process.h"
#include "system/process_list.h"
#include "system/settings.h"
#include "system/shortcut.h"
#include "system/ufile.h"
#include "telemetry/event_catalogue.h"
#include "telemetry/kv_reporter.h"
#include "transfer/async_launch.h"

namespace {

// The game worker is asked to stop at the end and given this long before it is left behind.
constexpr unsigned kGameWorkerStopMs = 1000;

// folderFacts appends file names to the folder, and without a final '/' the last folder name and
// the file name would run together.
std::string withSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

}  // namespace

WorkflowModel::WorkflowModel(Peers peers) : peers_(std::move(peers)) {}

WorkflowModel::~WorkflowModel() {
  // Cancelling first drops any task the game worker posts while it is being stopped.
  owner_.cancel();
  gameThread_.stop(kGameWorkerStopMs);
}

void WorkflowModel::setObserver(QXDownloaderModelObserver* observer) {
  peers_.model.setObserver(observer);
}

std::string WorkflowModel::installPath() const {
  return peers_.model.getInstallPath();
}

void WorkflowModel::chooseInstallFolder(const std::string& picked) {
  const ConfigImp& config = peers_.config;
  // The drive-root test compares the path's drive with the normalised path itself. The lambda
  // captures nothing, which is what lets it convert to the plain function pointer chosenFolder
  // takes.
  const std::string folder = install_folder_rules::chosenFolder(
      picked, {config.installSubfolder(), config.productName(), ConfigImp::productWord()},
      [](const std::string& path) {
        return helper::disk::driveOf(path) == helper::disk::normalizePath(path);
      },
      &helper::disk::isUsableInstallPath);
  KV_LOG("install folder chosen: %s", folder.c_str());
  peers_.model.setInstallPath(folder);
}

FolderFacts WorkflowModel::folderFacts(const std::string& folder) const {
  FolderFacts facts;
  facts.usable = helper::disk::isUsableInstallPath(folder);
  facts.systemFolder = helper::disk::isSystemFolder(withSlash(folder));
  facts.holdsEmulator = utility::ufile::fileExists(withSlash(folder) + emulator_files::kPlayerFile);
  // Free space is queried only for a usable folder; an unusable one reports 0 MiB.
  facts.freeMB = facts.usable ? helper::disk::freeSpaceMB(folder) : 0;
  return facts;
}

bool WorkflowModel::canVerifyPackages() const {
  return utility::checkTrustedPublishersSetting(
      peers_.settings.getString("package", "trusted_publishers"));
}

bool WorkflowModel::needsVirtualisation() const {
  return peers_.config.editionCode() == ConfigImp::kEdition9;
}

std::string WorkflowModel::browserDownloadUrl() const {
  return peers_.model.browserDownloadUrl();
}

transfer::FailureCause WorkflowModel::lastDownloadFailure() const {
  return peers_.model.lastDownloadFailure();
}

std::string WorkflowModel::runningEmulatorProcesses() const {
  utility::process::ProcessNameTable table;
  utility::process::getProcessRunningMac(table);
  std::string names;
  for (const char* name : emulator_files::kStoppedWhenRunning) {
    const auto found = table.find(name);
    if (found != table.end())
      names += std::string(names.empty() ? "" : ", ") + name + " (pid " +
               std::to_string(found->second) + ")";
  }
  return names;
}

void WorkflowModel::startEnvironmentCheck() {
  peers_.model.startCheckMainExe();
}

void WorkflowModel::stopRunningEmulator(unsigned waitMs, std::function<void(bool)> done) {
  // Ending the emulator can take seconds; the window keeps painting and answering meanwhile.
  QXDownloaderModel* model = &peers_.model;
  const UiTaskDispatcher::OwnerToken token = owner_.token();
  // The stop work holds only a raw pointer to the model and runs on another thread when the launch
  // succeeds, so the model must outlive it, as Peers requires.
  auto stop = [model, waitMs] {
    model->killMainExe();
    const bool ended =
        utility::process::waitUntilNoneRuns(emulator_files::kStoppedWhenRunning, waitMs);
    if (!ended)
      KV_LOG("the emulator's processes still run %u ms after they were stopped", waitMs);
    return ended;
  };
  const bool launched = transfer::launchAsync([stop, token, done] {
    const bool ended = stop();
    // done runs on the UI thread and only while the owner token is live; after this object is
    // destroyed, the result is dropped.
    UiTaskOwner::postUnder(token, [done, ended] { done(ended); });
  });
  // When no thread can be launched, the stop runs on the calling thread and blocks it for up to
  // waitMs; done is then called before this method returns.
  if (!launched)
    done(stop());
}

bool WorkflowModel::adoptInstalledEmulator() {
  peers_.model.useInstalledPlayer();
  // Adoption counts as a success only if the model reached kInstalled after useInstalledPlayer.
  return peers_.model.workflowState() == QXDownloaderModel::kInstalled;
}

void WorkflowModel::requestGame() {
  gamepkg::requestDownloadApk(peers_.model);
}

void WorkflowModel::startDownload() {
  peers_.model.startDownloadPlayerEx();
}

void WorkflowModel::startInstall() {
  peers_.model.startInstall();
}

void WorkflowModel::reportInstallTimeout() {
  peers_.model.reportInstallTimeout();
}

void WorkflowModel::endInstaller() {
  if (!peers_.model.endInstaller())
    KV_LOG("the installer did not end");
}

void WorkflowModel::markQuitWhileDownloading() {
  peers_.model.setQuitWhileDownloading();
}

void WorkflowModel::switchToEdition5() {
  peers_.config.setEditionCode(ConfigImp::kEdition5);
  // The model is reset after the edition code changes, so its next steps follow the new edition.
  peers_.model.resetForEdition();
}

gamepkg::InstallFinishedStep WorkflowModel::installFinishedStep() const {
  return gamepkg::installFinishedStep(peers_.model);
}

gamepkg::ServiceResultStep WorkflowModel::serviceResultStep() const {
  return gamepkg::serviceResultStep(peers_.model);
}

std::vector<GamePackageInfo> WorkflowModel::games() const {
  return peers_.model.gamePackages();
}

bool WorkflowModel::startGameWorker(gamepkg::GameInstallView& view) {
  // The worker gets the owner token, so its reports to the view stop once this object begins
  // destruction.
  return gamepkg::startGameWorker(gameThread_, peers_.model, owner_.token(), &view,
                                  peers_.gameWorker);
}

void WorkflowModel::stopGameWorker() {
  gameThread_.stop(kGameWorkerStopMs);
}

bool WorkflowModel::startEmulator(EmulatorLaunch launch,
                                  const std::string& package,
                                  std::string& command) {
  QXDownloaderModel& model = peers_.model;
  const std::string player = model.getInstallPath() + emulator_files::kPlayerFile;
  switch (launch) {
    case EmulatorLaunch::kWithLaunchGame:
      // command only records the launch line for the caller; the launch itself is done by
      // startWithGameArgument.
      command = player + " " + gamepkg::gameArgument(model.package(), model.gameId());
      return gamepkg::startWithGameArgument(model);
    case EmulatorLaunch::kApkHandOff: {
      const std::string argument =
          gamepkg::apkHandOffArgument(model.gamePackages().front().packageName);
      command = player + " " + argument;
      return model.runPlayer(argument);
    }
    case EmulatorLaunch::kWithPackage:
      command = player + " package=" + package;
      return utility::process::shell(player, "package=" + package, true, false);
  }
  return false;
}

void WorkflowModel::createGameLauncher() {
  gamepkg::createApkShortCut(peers_.model);
}

std::string WorkflowModel::gameLauncher() const {
  const std::string& name = peers_.model.currentAppName();
  const std::string launcher = helper::disk::desktopFolder() + name + ".desktop";
  // Returns an empty string when there is no app name or no launcher file of that name on the
  // desktop.
  return !name.empty() && utility::ufile::fileExists(launcher) ? launcher : "";
}

void WorkflowModel::report(FlowEvent event, const std::string& first, const std::string& second) {
  KVReporter& reporter = peers_.reporter;
  switch (event) {
    // The two start-install events and the virtualisation notice return without flushing. Download
    // success, the cancels and the notice's buttons break out of the switch to reach the flush
    // below.
    case FlowEvent::kStartInstall:
      events::downloaderStartInstall(reporter);
      return;
    case FlowEvent::kStartInstallNoSpace:
      events::downloaderStartInstallFail(events::kReasonSpaceNotEnough, reporter);
      return;
    case FlowEvent::kDownloadSuccess:
      events::downloadSuccess(reporter);
      break;
    case FlowEvent::kCancelNormal:
      events::userCancel(events::CancelCase::kNormal, reporter);
      break;
    case FlowEvent::kCancelDownloading:
      events::userCancel(events::CancelCase::kDownloading, reporter);
      break;
    case FlowEvent::kCancelInstalled:
      events::userCancel(events::CancelCase::kInstalled, reporter);
      break;
    case FlowEvent::kCancelWin32:
      events::userCancel(events::CancelCase::kWin32, reporter);
      break;
    case FlowEvent::kNoVtDisplay:
      events::noVtDisplay(first, second, reporter);
      return;
    case FlowEvent::kNoVtKv5:
      events::noVtClickKv5(reporter);
      break;
    case FlowEvent::kNoVtKv9:
      events::noVtClickKv9(reporter);
      break;
    case FlowEvent::kNoVtClose:
      events::noVtClickClose(reporter);
      break;
  }
  // The user's choices and the download's end leave at once: the run may end right after.
  reporter.flush();
}
