// QXDownloaderModel: the install-workflow model. It holds the launch parameters (read once from
// the executable's own file name and the command line), the version record of the package this
// build installs, the install location, the persisted segment count and the cancellation it passes
// to the segmented downloaders, and the downloader language table; it acquires and verifies
// the package (model_acquisition.cpp), runs the installer and starts the emulator
// (model_install.cpp), looks for a running emulator (model_running_emulator.cpp) and cleans up
// at the end of the run.
//
// Launch names: distributed copies are renamed and keep an extension ("korvane9_406.run",
// "korvane9_com.game.app_12345_678_1.run"); the name is cut at its last dot, because package
// names hold dots. Paths use '/', folders end with '/'; all texts are UTF-8.
//
// Threads: everything runs on the UI thread unless a comment says otherwise. The model's own
// worker threads (download, install, environment check) read the install folder, version record
// and openid, which are fixed before the worker starts, and talk back only through tasks posted
// under the model's owner token; the segment-count store and isQuitting are called by the
// download thread (the count and the flags are atomic). The UI callbacks below are only ever
// invoked on the UI thread, each through a posted task, never inside the call that caused it.
//
// Ownership: one process-wide object (instance(), never destroyed). Tests construct their own
// with their own profile and Environment. Destroying a model waits for its worker threads; call
// clear() first, which bounds the waits.
#ifndef MODEL_QX_DOWNLOADER_MODEL_H_
#define MODEL_QX_DOWNLOADER_MODEL_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/downloader_language.h"
#include "model/game_package_info.h"
#include "system/process.h"
#include "transfer/cancellation.h"
#include "transfer/download_context.h"
#include "transfer/failure_cause.h"
#include "transfer/task_thread.h"
#include "transfer/ui_task_owner.h"
#include "transfer/ui_timer.h"

class ConfigImp;

namespace utility::usystem {
class NamedMutex;
}

// The model's reports to the install flow; every call arrives on the UI thread.
class QXDownloaderModelObserver {
 public:
  // Results of the installer's run that end it without success (QXDownloaderModel::runInstaller).
  enum class InstallerFailure {
    kNotStarted,  // the package could not be started as the installer
    kTimedOut,    // the installer outlived the model's wait (it may still succeed)
    kWaitFailed,  // waiting for the installer failed
    kIncomplete,  // it ended without success and laid out nothing
  };

  // (percent, bytes received, total bytes) on each download progress tick; percent -1 while the
  // package's details are fetched; counts above INT_MAX are clamped.
  virtual void onDownloadProgress(int percent, int received, int total) = 0;
  // A verified package is present.
  virtual void onDownloaded() = 0;
  // Every download attempt failed, or the package failed its signature check;
  // lastDownloadFailure() says why.
  virtual void onDownloadFailed() = 0;
  // The installation is over and succeeded.
  virtual void onInstallFinished() = 0;
  // The environment check's result: whether an emulator process runs.
  virtual void onEmulatorRunning(bool running) = 0;
  // The environment check found no network.
  virtual void onNetworkFailed() = 0;
  virtual void onInstallFailed(InstallerFailure failure) = 0;
  // An installed emulator was adopted.
  virtual void onAlreadyInstalled() = 0;
  // The download-URL service's request has ended (with or without a game).
  virtual void onGamePackageResult() = 0;

 protected:
  ~QXDownloaderModelObserver() = default;
};

class QXDownloaderModel final : public transfer::SegmentCountStore {
 public:
  // workflowState values.
  enum WorkflowState {
    kIdle = 0,
    kDownloading = 1,
    kInstalling = 2,
    kInstalled = 3,
    kInstallFailed = 5,
    kFinished = 6,
  };

  // The outside facts init needs; an empty member takes the product's own behaviour.
  struct Environment {
    // Full path of the running executable (default: the target of /proc/self/exe).
    std::function<std::string()> modulePath;
    // The device id (default: the profile's getPCIDNew).
    std::function<std::string()> deviceId;
    // Starts event reporting with (openid, device id) (default: KVReporter::instance().init).
    std::function<void(const std::string&, const std::string&)> startReporter;
    // Hands the emulator version code to the reporter (default:
    // KVReporter::instance().setEmulatorVersion).
    std::function<void(const std::string&)> setReporterVersion;
    // Whether the desktop reports a network connection (default: GNetworkMonitor's "network
    // available"). Called on worker threads.
    std::function<bool()> isOnline;
    // Log upload and failure event of a failed download (default:
    // telemetry::reportDownloadFail, which returns at once). Called on the UI thread.
    std::function<void(const std::string& reason)> reportDownloadFail;
    // Log upload and failure event of a failed installation (default:
    // telemetry::reportInstallFail). Called on the install thread (asynchronous) and the UI
    // thread (synchronous).
    std::function<void(const std::string& reason, bool asynchronous)> reportInstallFail;
    // Log upload and exit event when the user quit while downloading (default:
    // telemetry::reportExit). Called by clear(), blocking.
    std::function<void(const std::string& reason)> reportExit;
  };

  // Result codes of runInstaller.
  enum InstallerResult {
    kInstallerEnded = 1,  // ended within the wait (exit code not examined)
    kInstallerNotStarted = -1,
    kInstallerTimedOut = -2,
    kInstallerWaitFailed = -3,
    // Ended without reporting success over the channel and without laying out the emulator
    // (a crash, or an exit that installed nothing).
    kInstallerIncomplete = -4,
  };
  // How long the emulator's stopped processes are given to end before the installer starts.
  static constexpr unsigned kEmulatorStopWaitMs = 2000;
  // How long runInstaller waits for the installer, in milliseconds (10 minutes).
  static constexpr unsigned kInstallerWaitMs = 600000;

  // The process-wide model on ConfigImp::instance(), created on first use.
  static QXDownloaderModel& instance();

  // `config` must outlive the model.
  explicit QXDownloaderModel(ConfigImp& config, Environment environment = {});
  QXDownloaderModel(const QXDownloaderModel&) = delete;
  QXDownloaderModel& operator=(const QXDownloaderModel&) = delete;
  ~QXDownloaderModel() override;

  // Reads the launch parameters (own file name, then `commandLine`, which may be null), sets
  // the profile's edition code, computes the install location and starts the reporter. Once, on
  // the UI thread, before any download.
  void init(const char* commandLine);

  // Sets the version record of the package this build installs and hands its version code
  // to the reporter.
  void applyPackageVersion();

  // The advertisement click id ("bd_vid") the conversion reports carry; without one none is
  // sent. UI thread, before the download starts.
  void setClickId(const std::string& clickId) { clickId_ = clickId; }

  // Fills the downloader language table from a language file's UTF-8 text.
  bool loadLanguage(const std::string& text);
  const DownloaderLanguage& downloaderLanguage() const { return language_; }

  // Launch fields.
  std::string getOpenid() const { return openid_; }
  std::string getOwnFileName() const { return ownFileName_; }
  const std::string& fileTag() const { return fileTag_; }
  const std::string& package() const { return package_; }
  const std::string& gameId() const { return gameId_; }
  const std::string& fileFlag() const { return fileFlag_; }
  const std::string& deviceId() const { return deviceId_; }
  std::vector<GamePackageInfo>& gamePackages() { return gamePackages_; }
  const std::vector<GamePackageInfo>& gamePackages() const { return gamePackages_; }

  // The game the download-URL service named: its package, application name (the launch
  // fileTag, also the icon's and the shortcut's name) and icon address. Empty until the service
  // answered with a game; set only then, on the UI thread.
  const std::string& currentPackageName() const { return currentPackageName_; }
  const std::string& currentAppName() const { return currentAppName_; }
  const std::string& currentIconUrl() const { return currentIconUrl_; }
  void setCurrentGame(const std::string& packageName,
                      const std::string& appName,
                      const std::string& iconUrl) {
    currentPackageName_ = packageName;
    currentAppName_ = appName;
    currentIconUrl_ = iconUrl;
  }
  // The two values of a mini-program's description file; nothing fills them, so they stay empty.
  const std::string& miniProgramPath() const { return miniProgramPath_; }
  const std::string& miniProgramQuery() const { return miniProgramQuery_; }

  // Version record.
  const std::string& versionedInstallerUrl() const { return versionedInstallerUrl_; }
  const std::string& installerUrl() const { return installerUrl_; }
  void setInstallerUrl(const std::string& url) { installerUrl_ = url; }
  std::string getVersionCode() const { return versionCode_; }
  std::string getVersion() const { return version_; }

  // Install location.
  std::string getInstallPath() const { return installPath_; }
  const std::string& defaultInstallPath() const { return defaultInstallPath_; }
  bool hasEmulatorData() const { return hasEmulatorData_; }
  // The folder of an installation start-up found (registry, desktop launcher, or a recorded
  // folder holding the emulator's data); empty when none. Moving away from it loses that data.
  const std::string& existingInstallPath() const { return existingInstallPath_; }
  bool bestDriveIsSsd() const { return bestDriveIsSsd_; }

  // Proposes the install folder, in order: the edition's downloading record (taken as is),
  // the registry value "InstallDir" of the edition's key (only when it holds "qxplayer.exe"),
  // the parent folder of the program the edition's desktop launcher starts, else the best
  // drive's root + the edition's sub-folder. Expects an empty install folder.
  void _calcInstallPath();
  // Stores the folder the user chose; returns (and keeps) whether it holds "vms/".
  bool setInstallPath(const std::string& folder);
  // Whether edition 9 is installed machine-wide: the folder of HKEY_LOCAL_MACHINE
  // "Software\kvqcdrop\korvane9" value "InstallDir" (stored in `folder` when the key opens)
  // holds "qxplayer.exe".
  bool hasInstallPlayer(std::string& folder) const;
  // Adopts a machine-wide installation: state kInstalled, its folder, observer's
  // onAlreadyInstalled.
  void useInstalledPlayer();
  // After the edition changed: the location again, and the (empty) saved version record.
  void resetForEdition();

  int workflowState() const { return workflowState_.load(); }
  void setWorkflowState(int state) { workflowState_.store(state); }

  // What the model tells whoever drives the workflow (the install flow): one observer, set and
  // cleared in one call. Each report arrives on the UI thread only, through a posted task, never
  // inside the call that caused it. Null (the default) drops the reports.
  void setObserver(QXDownloaderModelObserver* observer) { observer_ = observer; }
  QXDownloaderModelObserver* observer() const { return observer_; }

  // ---- Package acquisition (model_acquisition.cpp) ----

  // The package file in the install folder: "kvinst_<version code>.exe".
  std::string packageFilePath() const;
  // The user started the installation: state kDownloading, then realDownloadPlayer, or, while
  // the version record is empty, a 1000 ms timer that fills it with the edition's default
  // installer address first.
  void startDownloadPlayerEx();
  // (Re)starts the download thread, first waiting for a previous one. Returns at once: the
  // signature of a package already present is checked there too.
  void realDownloadPlayer();
  // Body of the download thread: nothing without a usable trusted-publisher list (a failure is
  // posted); else a package already in the install folder whose signature verifies is used (no
  // network), one that does not is deleted; then up to four attempts (libsoup with the
  // versioned, then the spare address; libcurl with each), the downloaded package verified, the
  // result posted.
  void _threadDownloadPlayer();
  // One attempt with each downloader into packageFilePath(); download thread.
  bool _downloadByHttpMultiThread(const std::string& url, bool resume);
  bool _downloadByCurlMultiThread(const std::string& url);
  // The package's signature against the trusted publishers of the settings ([package]
  // trusted_publishers). Any thread; reads the whole file.
  bool verifyPackageSignature(const std::string& path) const;
  // The address the download-error dialog opens in the browser, carrying the openid.
  std::string browserDownloadUrl() const;
  // Why the last download failed: the first failure of its attempts (a transfer, or a package
  // refused by its signature check). Valid from onDownloadFailed on; UI thread.
  const transfer::FailureCause& lastDownloadFailure() const { return downloadFailure_; }
  // Marks the package for deletion at the end of the run.
  void setDeletePackageByExist();
  bool deletePackage() const { return deletePackage_.load(); }

  // ---- Installer execution (model_install.cpp) ----

  // State kInstalling, then the install thread: arguments, package location file, emulator
  // processes stopped, the installer run and waited for, the result posted.
  void startInstall();
  void _threadInstallPlayer();
  // -silence -downloader -openid=<openid> -path="<install folder>", split later with shell
  // quoting rules: an openid that is not a plain word is quoted, and the folder's '"', '\', '$'
  // and '`' are escaped, so that each value arrives as exactly one argument.
  std::string installerParameters() const;
  // Starts the package with `arguments` and waits for it up to the installer wait; one of
  // InstallerResult. Install thread.
  int runInstaller(const std::string& path, const std::string& arguments);
  // After the installer ended: true once it reported success, or when it exited with 0 having
  // written the emulator's player during this run (`playerWritten`); false when a signal ended
  // it, when it reported an error, or when neither proof came within a short wait. Install
  // thread.
  bool awaitInstallerVerdict(bool playerWritten);
  // runInstaller's exit code of the last installer that ended; kExitedBySignal when a signal
  // ended it.
  static constexpr int kExitedBySignal = -1;
  // Force-stops the emulator's own processes (and their descendants) before installing and waits
  // up to kEmulatorStopWaitMs for them to end (logged when they do not).
  void stopEmulatorProcesses();
  // Starts "qxplayer.exe" of the install folder with `arguments` as the desktop user, else
  // directly; reports "call_mnq". True when the program was started.
  bool runPlayer(const std::string& arguments);
  // The run ended before the installer did (a failure, the user's quit, a signal): the installer
  // and its process group get SIGTERM, then SIGKILL after kInstallerEndGraceMs. True when no
  // installer of this run is left. Any thread; blocks up to twice the grace.
  bool endInstaller();
  static constexpr unsigned kInstallerEndGraceMs = 1000;
  // The user closed the window: while installing, the installer is reported as timed out
  // (blocks on the log upload).
  void reportInstallTimeout();
  // The installer reported success over the progress channel: state kInstalled; a run that
  // already timed out is finished now (onInstallFinished); the downloading record of the
  // edition is cleared.
  void onInstallerSucceeded();
  bool installStarted() const { return installStarted_.load(); }
  // The wait for the installer timed out; the window's slow-disk flag.
  bool installerTimedOut() const { return installerTimedOut_.load(); }
  void setInstallerWaitForTesting(unsigned ms) { installerWaitMs_ = ms; }
  // Waits up to `ms` for the install thread's run to end (its outcome posted, not yet run).
  bool waitForInstallThreadForTesting(unsigned ms) const { return installThread_.waitFor(ms); }

  // ---- Running emulator (model_running_emulator.cpp) ----

  // (Re)starts the environment check, waiting for a previous run to end.
  void startCheckMainExe();
  // Body of the check thread: the network test, then (online only) the process check, which
  // lasts at least one second; reports through onNetworkFailed or
  // onEmulatorRunning. `stopRunning` is not supported (always false here).
  void _threadCheckMainExe(bool stopRunning);
  // Force-stops the emulator and its virtual-machine processes; blocks the caller.
  void killMainExe();

  // ---- End of the run ----

  // Keeps the single-instance name held until clear().
  void setInstanceMutex(std::unique_ptr<utility::usystem::NamedMutex> mutex);
  // The quit dialog closed the program while the download ran: clear() reports the exit.
  void setQuitWhileDownloading() { quitWhileDownloading_.store(true); }
  // End-of-run clean-up, UI thread: once, the workers are stopped (quitting set, timer stopped,
  // instance name released, install and download threads stopped with 1000 ms bounds, queued
  // UI tasks dropped); a package marked for deletion is deleted; a quit during the download is
  // reported (blocking on the log upload).
  void clear();

  // transfer::SegmentCountStore over "th_count_<version code>.ini" in the install folder;
  // nothing is read or written while the version code or the install folder is empty.
  int getThreadCount() override;
  void setThreadCount(int count) override;

  // Set once when shutdown begins; it also cancels the download in progress (its transfers end,
  // the parts stay) and every later one. Any thread.
  bool isQuitting() const { return quitting_->load(); }
  void setQuitting();
  // The same flag for work that may outlive this object (a fire-and-forget job's pauses).
  std::shared_ptr<const std::atomic<bool>> quittingFlag() const { return quitting_; }
  // The owner token of the model's UI tasks: work that may outlive the model posts under it
  // (UiTaskDispatcher::post), and what is queued is dropped once the model is gone.
  UiTaskDispatcher::OwnerToken uiOwnerToken() const { return modelOwner_.token(); }

 private:
  // Sends the conversion report of `conversionType` in the background when a click id is set.
  void reportConversion(int conversionType);
  void readFileName();
  void readCommandLine(const char* commandLine);

  // Which segmented downloader an attempt uses.
  enum class Stack { kCurl, kSoup };
  // One attempt with `Downloader` (KVMulHttpDownloader or KVMulCurlDownloader) under the run's
  // cancellation; download thread. The first failed attempt's cause is kept.
  template <typename Downloader>
  bool downloadAttempt(const std::string& url, bool resume);
  // Download thread's abort hook: cancels the running attempt.
  void _abortDownloadPlayer();
  // The progress hand-over of both downloaders; UI thread.
  void onDownloadProgress(Stack stack, int percent, unsigned long total, unsigned long received);
  // Default-URL timer task; UI thread.
  void onDefaultUrlTick();
  // Posts `task` under the model's owner token.
  void postToUi(std::function<void()> task);

  ConfigImp& config_;
  Environment environment_;

  std::string ownFileName_;
  std::string fileTag_;
  std::string package_;
  std::string gameId_;
  std::string fileFlag_;
  std::string openid_;
  std::string deviceId_;
  std::vector<GamePackageInfo> gamePackages_;
  std::string currentPackageName_;
  std::string currentAppName_;
  std::string currentIconUrl_;
  std::string miniProgramPath_;
  std::string miniProgramQuery_;

  std::string versionedInstallerUrl_;
  std::string installerUrl_;
  std::string versionCode_;
  std::string version_;
  // The record resetForEdition restores; nothing ever fills it.
  std::string savedVersionedInstallerUrl_;
  std::string savedInstallerUrl_;
  std::string savedVersionCode_;
  std::string savedVersion_;

  std::string installPath_;
  std::string defaultInstallPath_;
  bool hasEmulatorData_ = false;
  std::string existingInstallPath_;
  bool bestDriveIsSsd_ = false;
  std::atomic<int> workflowState_{kIdle};

  std::atomic<int> threadCount_{-1};
  const std::shared_ptr<std::atomic<bool>> quitting_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> deletePackage_{false};
  std::atomic<bool> installStarted_{false};
  std::atomic<bool> installerTimedOut_{false};
  std::atomic<int> installerExitCode_{0};
  // The running installer, kept past the model's wait so that the end of the run can end it.
  std::mutex installerMutex_;
  utility::process::ProcessHandle installer_;
  std::atomic<bool> quitWhileDownloading_{false};
  bool cleared_ = false;
  // The advertisement click id of the conversion report (the console's click-id option, set
  // through setClickId); without one the report is skipped.
  std::string clickId_;
  // The install folder last written to the downloading record by this model.
  std::string recordedDownloadFolder_;
  // Ticks of the default-URL timer over the model's life (UI thread only); never reset.
  int defaultUrlTicks_ = 0;
  // The percent each downloader kind last logged (UI thread only).
  int lastSoupPercent_ = -1;
  int lastCurlPercent_ = -1;
  // Runs of the environment check; the second and later ones wait a little first. Counted on
  // the check thread.
  std::atomic<int> checkRuns_{0};
  unsigned installerWaitMs_ = kInstallerWaitMs;

  // The cancellation of the download thread's current run (a fresh one per run, cancelled by
  // its abort hook and at shutdown).
  std::mutex attemptMutex_;
  std::shared_ptr<transfer::Cancellation> downloadCancel_;
  // The failure of the first failed attempt of the current run (download thread), and the one
  // handed to the UI with onDownloadFailed.
  transfer::FailureCause attemptFailure_;
  transfer::FailureCause downloadFailure_;

  std::unique_ptr<utility::usystem::NamedMutex> instanceMutex_;
  UiTimer defaultUrlTimer_;
  // Declared after everything the workers touch, so that they end (destructors run in reverse)
  // while it is all still alive.
  TaskThread downloadThread_;
  TaskThread installThread_;
  TaskThread checkThread_;
  UiTaskOwner modelOwner_;

  DownloaderLanguage language_;
  QXDownloaderModelObserver* observer_ = nullptr;
};

#endif  // MODEL_QX_DOWNLOADER_MODEL_H_
