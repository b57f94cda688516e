// Installer execution: the silent installer run on the install thread with its bounded wait,
// the classification of its end, and the start of the installed emulator.
#include "model/emulator_files.h"
#include "model/qx_downloader_model.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <glib.h>

#include "log/log.h"
#include "model/config_imp.h"
#include "model/parameter_quoting.h"
#include "model/workflow_state_files.h"
#include "system/os_version.h"
#include "system/process.h"
#include "system/process_list.h"
#include "system/ufile.h"
#include "telemetry/conversion_report.h"
#include "telemetry/event_catalogue.h"
#include "transfer/member_func_runable.h"

namespace {

QXDownloaderModelObserver::InstallerFailure installerFailureOf(int result) {
  using Failure = QXDownloaderModelObserver::InstallerFailure;
  switch (result) {
    case QXDownloaderModel::kInstallerNotStarted:
      return Failure::kNotStarted;
    case QXDownloaderModel::kInstallerTimedOut:
      return Failure::kTimedOut;
    case QXDownloaderModel::kInstallerIncomplete:
      return Failure::kIncomplete;
    default:
      return Failure::kWaitFailed;
  }
}

// runInstaller's lines share the installer's log name.
constexpr char kInstallLogName[] = "install_player";
// Slice of the installer wait, so that shutdown can end the wait early.
constexpr unsigned kWaitSliceMs = 100;
// How long an installer's end waits for its last channel messages before it is judged by what
// it laid out.
constexpr unsigned kInstallerVerdictWaitMs = 2000;

// What a file was before the installer ran: a player file older than this run proves nothing.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};

  bool operator==(const FileStamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileStamp stampOf(const std::string& path) {
  FileStamp stamp;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modified = info.st_mtim;
  return stamp;
}

// Posts `task` under `owner` once the UI thread has handled every default-priority source that
// is ready when this is called (the installer channel's messages among them): a source one step
// below the default priority is never dispatched in an iteration that finds one of them ready.
// Only from a task the dispatcher runs (its source is the one being dispatched, on the UI
// thread): attached from another thread, the source could be dispatched on the strength of a poll
// made before the messages came.
void postAfterReadySources(UiTaskDispatcher::OwnerToken owner, std::function<void()> task) {
  GMainContext* context = g_source_get_context(g_main_current_source());
  using Pending = std::pair<UiTaskDispatcher::OwnerToken, std::function<void()>>;
  GSource* after = g_idle_source_new();
  g_source_set_priority(after, G_PRIORITY_DEFAULT + 1);
  // Back through the dispatcher, so that a model gone meanwhile drops the task.
  g_source_set_callback(
      after,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        UiTaskOwner::postUnder(pending->first, std::move(pending->second));
        return G_SOURCE_REMOVE;
      },
      std::make_unique<Pending>(owner, std::move(task)).release(),
      [](gpointer data) { delete static_cast<Pending*>(data); });
  g_source_attach(after, context);
  g_source_unref(after);
}

}  // namespace

void QXDownloaderModel::startInstall() {
  workflowState_.store(kInstalling);
  installStarted_.store(true);
  // One installer at a time: a run still waiting for its installer keeps the thread.
  if (!installThread_.waitFor(0)) {
    KV_LOG("install thread still running");
    return;
  }
  installThread_.stop(TaskThread::kWaitForever);
  installThread_.start(makeMemberRunable(this, &QXDownloaderModel::_threadInstallPlayer));
}

std::string QXDownloaderModel::installerParameters() const {
  return "-silence -downloader -openid=" + parameter_quoting::quotedWord(openid_) + " -path=\"" +
         parameter_quoting::insideDoubleQuotes(installPath_) + "\"";
}

void QXDownloaderModel::_threadInstallPlayer() {
  const std::string parameters = installerParameters();
  KV_LOG("install player param: %s", parameters.c_str());
  const std::string package = packageFilePath();
  stopEmulatorProcesses();
  events::startInstall();
  if (!utility::ufile::fileExists(package))
    environment_.reportInstallFail(events::kReasonNoPath, true);
  workflow_state_files::writePackageLocation(package);

  const std::string player =
      workflow_state_files::joinPath(installPath_, emulator_files::kPlayerFile);
  // An installation the folder held before (its registry entry may be gone) is no proof of
  // this run's: only a player this installer wrote counts.
  const FileStamp playerBefore = stampOf(player);
  const int result = runInstaller(package, parameters);
  // Shutdown gave up waiting for this thread: nobody is left to tell.
  if (installThread_.isStopRequested())
    return;
  if (result == kInstallerTimedOut)
    installerTimedOut_.store(true);
  if (result != kInstallerEnded && result != kInstallerTimedOut) {
    setDeletePackageByExist();
    postToUi([this, result] {
      if (observer_)
        observer_->onInstallFailed(installerFailureOf(result));
    });
    return;
  }

  const FileStamp playerAfter = stampOf(player);
  const bool playerWritten = playerAfter.exists && !(playerAfter == playerBefore);
  if (result == kInstallerEnded && !awaitInstallerVerdict(playerWritten)) {
    // The installer's own error (its box and its report) is the one failure of the run.
    if (workflowState_.load() == kInstallFailed) {
      KV_LOG("installer ended after reporting its error");
      return;
    }
    // "Ended" alone is not "installed": a crash or an exit that laid out nothing is a failure.
    KV_LOG("installer ended without success and without %s", player.c_str());
    environment_.reportInstallFail(events::kReasonRunErrorIncomplete, true);
    postToUi([this] {
      // The channel may have reported the installer's own error meanwhile: that box stands.
      if (workflowState_.load() == kInstallFailed)
        return;
      if (observer_)
        observer_->onInstallFailed(QXDownloaderModelObserver::InstallerFailure::kIncomplete);
    });
    return;
  }

  KV_LOG("start save config");
  utility::ufile::makeDir(workflow_state_files::emulatorDataFolder(installPath_));
  reportConversion(telemetry::kConversionInstallFinished);
  auto finish = [this, result] {
    if (workflowState_.load() == kInstallFailed)
      return;
    if (result == kInstallerTimedOut && workflowState_.load() != kInstalled) {
      if (observer_)
        observer_->onInstallFailed(QXDownloaderModelObserver::InstallerFailure::kTimedOut);
      return;
    }
    workflowState_.store(kFinished);
    if (observer_)
      observer_->onInstallFinished();
  };
  // The installer's last channel messages (its success or its error) were sent before it exited,
  // so by now they wait on the UI thread, which may not have read them yet: the run ends after
  // they are handled, as the installer told it, and "complete_install" goes before what the
  // finished run starts.
  postToUi([owner = modelOwner_.token(), finish] { postAfterReadySources(owner, finish); });
}

bool QXDownloaderModel::awaitInstallerVerdict(bool playerWritten) {
  // A crash is a failure whatever came before it.
  const int exitCode = installerExitCode_.load();
  if (exitCode == kExitedBySignal) {
    KV_LOG_AS(kInstallLogName, "install player ended by a signal");
    return false;
  }
  // The installer's last messages may still be on their way to the UI thread when its exit is
  // seen; a success or an error it reported settles it, else the emulator it laid out, with a
  // clean exit, does.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kInstallerVerdictWaitMs);
  for (;;) {
    const int state = workflowState_.load();
    if (state == kInstalled || (playerWritten && exitCode == 0))
      return true;
    if (state == kInstallFailed || installThread_.isStopRequested() ||
        std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitSliceMs / 2));
  }
}

int QXDownloaderModel::runInstaller(const std::string& path, const std::string& arguments) {
  {
    std::lock_guard<std::mutex> lock(installerMutex_);
    installer_ = utility::process::create(path, arguments, true);
    if (!installer_) {
      const std::string reason = events::installRunErrorReason(errno);
      environment_.reportInstallFail(reason, true);
      KV_LOG_AS(kInstallLogName, "install player error : %s", reason.c_str());
      return kInstallerNotStarted;
    }
  }

  KV_LOG_AS(kInstallLogName, "install player wait");
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(installerWaitMs_);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const unsigned slice =
        static_cast<unsigned>(std::clamp<long long>(left.count(), 0, kWaitSliceMs));
    int exitCode = 0;
    utility::process::ProcessHandle::WaitResult waited;
    {
      // Held for one slice at a time: endInstaller may step in between.
      std::lock_guard<std::mutex> lock(installerMutex_);
      if (!installer_) {
        KV_LOG_AS(kInstallLogName, "install player ended by the end of the run");
        return kInstallerWaitFailed;
      }
      waited = installer_.wait(slice, exitCode);
    }
    switch (waited) {
      case utility::process::ProcessHandle::WaitResult::kExited:
        KV_LOG_AS(kInstallLogName, "install player complete, exit code %d", exitCode);
        installerExitCode_.store(exitCode);
        return kInstallerEnded;
      case utility::process::ProcessHandle::WaitResult::kFailed:
        environment_.reportInstallFail(events::kReasonRunErrorUnknow1, true);
        KV_LOG_AS(kInstallLogName, "install player failed");
        return kInstallerWaitFailed;
      case utility::process::ProcessHandle::WaitResult::kTimeout:
        break;
    }
    if (installThread_.isStopRequested()) {
      KV_LOG_AS(kInstallLogName, "install player wait given up");
      return kInstallerWaitFailed;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // It keeps running (it may still succeed); its handle stays for endInstaller.
      KV_LOG_AS(kInstallLogName, "install player timeout");
      return kInstallerTimedOut;
    }
  }
}

bool QXDownloaderModel::endInstaller() {
  std::lock_guard<std::mutex> lock(installerMutex_);
  if (!installer_)
    return true;
  KV_LOG("ending the installer %d: the run is over", static_cast<int>(installer_.pid()));
  return installer_.terminate(kInstallerEndGraceMs);
}

void QXDownloaderModel::stopEmulatorProcesses() {
  utility::process::ProcessNameTable running;
  utility::process::getProcessRunningMac(running);
  bool stopped = false;
  for (const char* name : emulator_files::kStoppedBeforeInstall) {
    if (running.count(name) != 0)
      stopped = utility::process::killProcessTreeByName(name) > 0 || stopped;
  }
  // The installer must not meet the old processes' open files: they are given a moment to end.
  if (stopped && !utility::process::waitUntilNoneRuns(emulator_files::kStoppedBeforeInstall,
                                                      kEmulatorStopWaitMs))
    KV_LOG("the emulator's processes still run %u ms after they were stopped; installing anyway",
           kEmulatorStopWaitMs);
}

bool QXDownloaderModel::runPlayer(const std::string& arguments) {
  const std::string player =
      workflow_state_files::joinPath(installPath_, emulator_files::kPlayerFile);
  bool started = false;
  if (utility::usystem::isWin8OrLater()) {
    KV_LOG("runPlayer no amdin %s", arguments.c_str());
    if (utility::process::runExeFileWithNoAdmin(player, arguments) == -1)
      KV_LOG("runPlayer no amdin error %d", errno);
    else
      started = true;
  }
  // Only a program is started: a player file that cannot run is not handed to a document
  // opener, and its failure is the caller's to report.
  if (!started && g_file_test(player.c_str(), G_FILE_TEST_IS_EXECUTABLE) &&
      !g_file_test(player.c_str(), G_FILE_TEST_IS_DIR))
    started = utility::process::shell(player, arguments, true, false);
  if (!started)
    KV_LOG("runPlayer failed: %s", player.c_str());
  events::callMnq();
  return started;
}

void QXDownloaderModel::reportInstallTimeout() {
  const int state = workflowState_.load();
  KV_LOG("user close %d", state);
  if (state == kInstalling)
    environment_.reportInstallFail(events::kReasonRunErrorTimeout, false);
}

void QXDownloaderModel::onInstallerSucceeded() {
  workflowState_.store(kInstalled);
  if (installerTimedOut_.load()) {
    postToUi([this] {
      if (observer_)
        observer_->onInstallFinished();
    });
  }
  config_.setDownloadingVersion("");
}
