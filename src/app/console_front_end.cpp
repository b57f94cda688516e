#include "app/console_front_end.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/console_progress.h"
#include "app/exit_status.h"
#include "app/start_up.h"
#include "gamepkg/download_url_request.h"
#include "gamepkg/game_hand_off.h"
#include "gamepkg/game_shortcut.h"
#include "log/log.h"
#include "model/config_imp.h"
#include "model/emulator_files.h"
#include "model/qx_downloader_model.h"
#include "system/disk.h"
#include "system/package_signature.h"
#include "system/process.h"
#include "system/process_list.h"
#include "system/settings.h"
#include "system/shortcut.h"
#include "system/ufile.h"
#include "telemetry/event_catalogue.h"
#include "telemetry/kv_reporter.h"
#include "telemetry/log_upload.h"
#include "transfer/failure_cause.h"
#include "transfer/function_runable.h"
#include "ui/install_folder_rules.h"

namespace {

constexpr char kProductDisplayName[] = "Korvane模拟器";
constexpr double kRequiredFreeMB = 4096.0;
constexpr unsigned kInstallTickMs = 1000;
constexpr int kBarWidth = 30;
// Plain (non-terminal) progress lines: one per this many percent.
constexpr int kPlainStep = 10;
// The upload wait's worker ends within the uploads' abort grace once they are aborted.
constexpr unsigned kUploadWaitStopMs = 5000;
// The game worker is asked to stop at the end and given this long before it is left behind.
constexpr unsigned kGameWorkerStopMs = 1000;
constexpr unsigned kGameInstallTickMs = 500;

constexpr char kFetchingLabel[] = "正在获取模拟器信息";
constexpr char kDownloadingLabel[] = "正在下载模拟器 ...";
constexpr char kInstallingLabel[] = "正在安装模拟器 ...";
constexpr char kUnusableFolderText[] = "当前安装路径不可用，请重新选择安装路径";
constexpr char kSystemFolderText[] = "安装到系统目录下会影响引擎的运行，请选择新的目录";
constexpr char kNoSpaceText[] = "该目录可用空间不足4G，模拟器可能运行异常。请清理空间后重试";
constexpr char kNetworkText[] = "网络连接失败，请检查网络后重试";
constexpr char kDamagedText[] = "数据错误，请使用浏览器直接下载完整包";
constexpr char kIncompleteText[] = "安装未完成，请重新安装或使用浏览器直接下载完整包";
constexpr char kSlowDiskText[] = "磁盘速度较慢，安装要更长时间。请耐心等待~";
constexpr char kNoVtText[] =
    "检测到你的电脑未开启VT，Korvane9可能无法正常运行。推荐使用Korvane5，无需开启VT";
constexpr char k32BitText[] = "当前模拟器不兼容 32 位操作系统，请下载兼容版本";

std::string withSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

bool isDriveRoot(const std::string& folder) {
  return helper::disk::driveOf(folder) == helper::disk::normalizePath(folder);
}

// The folder chooser's rule for a folder the user picked.
std::string chosenInstallFolder(const std::string& picked, const ConfigImp& config) {
  return install_folder_rules::chosenFolder(
      picked, {config.installSubfolder(), config.productName(), ConfigImp::productWord()},
      &isDriveRoot, &helper::disk::isUsableInstallPath);
}

void exitInterrupted(int) {
  ::_exit(kExitInterrupted);
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/')
    return path;
  char* cwd = g_get_current_dir();
  std::string absolute = std::string(cwd) + "/" + path;
  g_free(cwd);
  return absolute;
}

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(Peers peers) : peers_(std::move(peers)) {
  if (peers_.out == nullptr)
    peers_.out = stdout;
  terminal_ = ::isatty(::fileno(peers_.out)) == 1;
  retriesLeft_ = peers_.options.retries;
  interruptSource_ = g_unix_signal_add(
      SIGINT,
      [](gpointer self) -> gboolean {
        static_cast<ConsoleFrontEnd*>(self)->onInterrupt();
        return G_SOURCE_CONTINUE;
      },
      this);
  termSource_ = g_unix_signal_add(
      SIGTERM,
      [](gpointer self) -> gboolean {
        static_cast<ConsoleFrontEnd*>(self)->onInterrupt();
        return G_SOURCE_CONTINUE;
      },
      this);
}

ConsoleFrontEnd::~ConsoleFrontEnd() {
  owner_.cancel();
  uploadWait_.stop(kUploadWaitStopMs);
  gameThread_.stop(kGameWorkerStopMs);
  gameInstallTimer_.stop();
  progressTimer_.stop();
  extraWaitTimer_.stop();
  // The loop's handler goes back first, so that removing its sources leaves the defaults.
  if (exitAtOnceArmed_) {
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
  }
  if (interruptSource_ != 0)
    g_source_remove(interruptSource_);
  if (termSource_ != 0)
    g_source_remove(termSource_);
  peers_.model.clearCallbacks();
}

void ConsoleFrontEnd::showMainFrame() {
  if (shown_) {
    KV_LOG("another copy of the installer asked to come forward");
    say("Another copy of the installer was started; this one keeps running.");
    return;
  }
  shown_ = true;
  QXDownloaderModel& model = peers_.model;
  say(std::string(kProductDisplayName) + " installer " +
      utility::Settings::instance().getString("app", "build_label"));
  if (!applyPathOption())
    return;

  model.progressCallback = [this](int percent, int received, int total) {
    onProgress(percent, received, total);
  };
  model.downloadedCallback = [this] { onDownloaded(); };
  model.downloadFailedCallback = [this] { onDownloadFailed(); };
  model.installFinishedCallback = [this](bool done) { onInstallFinished(done); };
  model.emulatorRunningCallback = [this](bool running) { onEmulatorRunning(running); };
  model.networkFailedCallback = [this] { onNetworkFailed(); };
  model.installFailedCallback = [this](int code) { onInstallFailed(code); };
  model.alreadyInstalledCallback = [this] { onAlreadyInstalled(); };
  model.gamePackageCallback = [this] { onGamePackageResult(); };

  say("Install folder: " + model.getInstallPath());
  say("Checking the environment (network, running emulator) ...");
  model.startCheckMainExe();
}

bool ConsoleFrontEnd::applyPathOption() {
  if (!peers_.options.hasPath)
    return true;
  const std::string picked = absolutePath(peers_.options.path);
  if (helper::disk::isSystemFolder(withSlash(picked))) {
    say(kSystemFolderText);
    say("(" + picked + " is a system folder)");
    finish(kExitUnusableFolder);
    return false;
  }
  const std::string folder = chosenInstallFolder(picked, ConfigImp::instance());
  KV_LOG("install folder from the command line: %s", folder.c_str());
  peers_.model.setInstallPath(folder);
  return true;
}

void ConsoleFrontEnd::onEmulatorRunning(bool running) {
  if (finished_)
    return;
  if (running) {
    utility::process::ProcessNameTable table;
    utility::process::getProcessRunningMac(table);
    std::string names;
    for (const char* name : emulator_files::kStoppedWhenRunning) {
      const auto found = table.find(name);
      if (found != table.end())
        names += std::string(names.empty() ? "" : ", ") + name + " (pid " +
                 std::to_string(found->second) + ")";
    }
    if (!peers_.options.killRunning) {
      say("The emulator is running: " +
          (names.empty() ? std::string(emulator_files::kPlayerFile) : names));
      say("Close it and start the installer again, or give --kill-running to stop it.");
      finish(kExitEmulatorRunning);
      return;
    }
    say("Stopping the running emulator: " + names);
    peers_.model.killMainExe();
  }
  environmentReady();
}

void ConsoleFrontEnd::environmentReady() {
  envReady_ = true;
  peers_.model.useInstalledPlayer();
  if (finished_)
    return;
  // Once per run: a second answer would add the game twice.
  if (!gameRequested_) {
    gameRequested_ = true;
    gameAnswerPending_ = true;
    gamepkg::requestDownloadApk(peers_.model);
  }
  if (peers_.model.workflowState() == QXDownloaderModel::kInstalled)
    return;
  onInstallClicked();
}

void ConsoleFrontEnd::onAlreadyInstalled() {
  if (finished_)
    return;
  // The download-URL service's answer decides what follows (onGamePackageResult).
  say(std::string(kProductDisplayName) + " is already installed in " +
      peers_.model.getInstallPath());
}

void ConsoleFrontEnd::onVTStatus(bool vtOn,
                                 const std::string& productName,
                                 const std::string& manufacturer) {
  KV_LOG("vt open status %d", vtOn ? 1 : 0);
  if (!vtOn && ConfigImp::instance().editionCode() == 3) {
    // The window asks; unattended, the edition the user started stays.
    say(kNoVtText);
    say("Continuing with Korvane9.");
    events::noVtDisplay(manufacturer, productName);
    KVReporter::instance().flush();
  }
  vtResolved();
}

void ConsoleFrontEnd::vtResolved() {
  vtKnown_ = true;
  if (startPending_) {
    startPending_ = false;
    onInstallClicked();
  }
}

void ConsoleFrontEnd::onInstallClicked() {
  if (finished_ || started_ || !envReady_)
    return;
  if (!helper::disk::isUsableInstallPath(peers_.model.getInstallPath())) {
    say(kUnusableFolderText);
    say(std::string("(").append(peers_.model.getInstallPath()).append(")"));
    finish(kExitUnusableFolder);
    return;
  }
  events::downloaderStartInstall();
  if (!preInstallChecks())
    return;
  if (!vtKnown_) {
    startPending_ = true;
    return;
  }
  started_ = true;
  say("Installing into " + peers_.model.getInstallPath());
  peers_.model.startDownloadPlayerEx();
}

bool ConsoleFrontEnd::preInstallChecks() {
  if (!peers_.options.acceptLicense) {
    say("The licence agreement was not accepted (--accept-license).");
    finish(kExitLicenceNotAccepted);
    return false;
  }
  // No package could pass its signature check: nothing is downloaded.
  if (!utility::checkTrustedPublishersSetting(
          utility::Settings::instance().getString("package", "trusted_publishers"))) {
    say("No package can be verified: the settings name no usable trusted publisher list "
        "([package] trusted_publishers).");
    finish(kExitNoTrustedPublisher);
    return false;
  }
  const std::string folder = peers_.model.getInstallPath();
  // An installation being overwritten needs no new space.
  if (utility::ufile::fileExists(folder + emulator_files::kPlayerFile))
    return true;
  const double freeMB = helper::disk::freeSpaceMB(folder);
  if (freeMB < kRequiredFreeMB) {
    say(kNoSpaceText);
    say(std::string("(")
            .append(std::to_string(static_cast<long long>(freeMB)))
            .append(" MiB free in ")
            .append(folder)
            .append(")"));
    events::downloaderStartInstallFail(events::kReasonSpaceNotEnough);
    finish(kExitNoSpace);
    return false;
  }
  return true;
}

void ConsoleFrontEnd::onProgress(int percent, int received, int total) {
  if (finished_)
    return;
  if (percent == -1) {
    showBar(kFetchingLabel, 0, "", -2);
    return;
  }
  const std::string sizes = console_progress::sizeText(received, total);
  if (sizes.empty())
    return;
  const int shown = console_progress::shownDownloadPercent(percent);
  showBar(kDownloadingLabel, shown, sizes, shown / kPlainStep);
}

void ConsoleFrontEnd::onDownloaded() {
  if (finished_)
    return;
  showBar(kDownloadingLabel, 100, "", 100 / kPlainStep);
  say("The package is downloaded and its signature verified.");
  lastPlainKey_ = -1;
  events::downloadSuccess();
  KVReporter::instance().flush();
  peers_.model.startInstall();
  installPercent_ = 3;
  showBar(kInstallingLabel, installPercent_, "", 0);
  progressTimer_.stop();
  progressTimer_.start(kInstallTickMs, makeFunctionRunable([this] { installProgressTick(); }));
}

void ConsoleFrontEnd::installProgressTick() {
  if (installPercent_ >= 100)
    installPercent_ = 99;
  showBar(kInstallingLabel, installPercent_, "", 0);
  installPercent_ += installPercent_ < 90 ? 5 : 1;
}

void ConsoleFrontEnd::onDownloadFailed() {
  if (finished_)
    return;
  if (retriesLeft_ > 0) {
    --retriesLeft_;
    say("The download failed; trying again (" + std::to_string(retriesLeft_) + " retries left).");
    peers_.model.realDownloadPlayer();
    return;
  }
  // The cause in one sentence with what to do about it, and where the details are.
  const transfer::FailureCause& cause = peers_.model.lastDownloadFailure();
  say("The download failed: " + transfer::describeFailure(cause));
  say("  (" + transfer::failureFields(cause) + "; details in " + chooseLogFolder() +
      "downloader.log)");
  say("Download the installer in a browser:");
  say("  " + peers_.model.browserDownloadUrl());
  finish(kExitDownloadFailed);
}

void ConsoleFrontEnd::onInstallFinished(bool /*done*/) {
  if (finished_ || dataError_)
    return;
  progressTimer_.stop();
  extraWaitTimer_.stop();
  showBar(kInstallingLabel, 100, "", 100 / kPlainStep);
  say(std::string(kProductDisplayName) + " is installed in " + peers_.model.getInstallPath());
  // The service's answer decides whether a game follows: an installer quicker than the
  // service must not make the run forget the game it names.
  if (gameAnswerPending_) {
    KV_LOG("installed; waiting for the download-URL service's answer");
    installFinishedWaiting_ = true;
    return;
  }
  onInstallFinishedWithGame();
}

bool ConsoleFrontEnd::startEmulator() {
  const std::string player = peers_.model.getInstallPath() + emulator_files::kPlayerFile;
  say("Starting " + player);
  if (gamepkg::startWithGameArgument(peers_.model))
    return true;
  say("The emulator could not be started (" + player + "); see the log.");
  return false;
}

void ConsoleFrontEnd::onInstallFailed(int code) {
  if (finished_)
    return;
  if (code == QXDownloaderModel::kInstallerIncomplete) {
    dataError_ = true;
    progressTimer_.stop();
    say(kIncompleteText);
    say("  " + peers_.model.browserDownloadUrl());
    finish(kExitInstallIncomplete);
    return;
  }
  if (code == QXDownloaderModel::kInstallerNotStarted) {
    dataError_ = true;
    progressTimer_.stop();
    say(kDamagedText);
    say("  " + peers_.model.browserDownloadUrl());
    finish(kExitPackageDamaged);
    return;
  }
  // The window's default answer: keep waiting for the installer's own report, here bounded.
  say(kSlowDiskText);
  if (extraWaitTimer_.isActive())
    return;
  extraWaitTimer_.start(peers_.extraInstallWaitMs, makeFunctionRunable([this] {
                          extraWaitTimer_.stop();
                          if (finished_)
                            return;
                          say("The installer did not finish in time.");
                          peers_.model.reportInstallTimeout();
                          finish(kExitInstallTimedOut);
                        }));
}

void ConsoleFrontEnd::onNetworkFailed() {
  if (finished_)
    return;
  say(kNetworkText);
  finish(kExitNoNetwork);
}

void ConsoleFrontEnd::showInstallErrorBox(const InstallErrorBox& box) {
  if (finished_)
    return;
  progressTimer_.stop();
  say(box.title + ": " + box.text);
  say("  The installer reported error " + std::to_string(box.errorCode) + ".");
  say("  Help: " + box.helpUrl);
}

void ConsoleFrontEnd::markDamagedPackage() {
  dataError_ = true;
  progressTimer_.stop();
  finish(kExitInstallerError);
}

void ConsoleFrontEnd::show32BitNotice() {
  say(k32BitText);
  events::userCancel(events::CancelCase::kWin32);
  KVReporter::instance().flush();
  finish(kExitUnsupportedSystem);
}

void ConsoleFrontEnd::hideForShutdown() {
  if (barOpen_) {
    std::fputc('\n', peers_.out);
    barOpen_ = false;
  }
  std::fflush(peers_.out);
}

void ConsoleFrontEnd::onInterrupt() {
  exitAtOnceOnSignal();
  if (finished_) {
    // The run's outcome stands; only the wait for its log upload is cut short. The aborted
    // upload still queues its event, which the reporter sends within its own bound.
    if (uploadsAbandoned_)
      return;
    KV_LOG("interrupted while waiting for log uploads");
    say("Interrupted; the log upload is abandoned.");
    uploadsAbandoned_ = true;
    telemetry::abortLogUploads();
    return;
  }
  KV_LOG("interrupted");
  say("Interrupted.");
  if (peers_.model.workflowState() == QXDownloaderModel::kDownloading)
    peers_.model.setQuitWhileDownloading();
  finished_ = true;
  status_ = kExitInterrupted;
  progressTimer_.stop();
  extraWaitTimer_.stop();
  quitLoop();
}

void ConsoleFrontEnd::finish(int status) {
  if (finished_)
    return;
  finished_ = true;
  status_ = status;
  progressTimer_.stop();
  extraWaitTimer_.stop();
  KV_LOG("console run ends with status %d", status);
  // Posted: the model reports a failure right after the callback that brought us here, and
  // that report's log upload must be on its way before the wait for uploads begins.
  owner_.post(makeFunctionRunable([this] { waitForUploadsThenQuit(); }));
}

void ConsoleFrontEnd::waitForUploadsThenQuit() {
  if (uploadsAbandoned_)
    telemetry::abortLogUploads();
  // Waited for off the loop, which must stay free to hear a signal.
  class WaitTask final : public Runable {
   public:
    explicit WaitTask(ConsoleFrontEnd& console) : console_(console) {}
    void run() override {
      if (!telemetry::waitForLogUploads())
        KV_LOG("log uploads did not end within %u ms; aborted", telemetry::kLogUploadWaitMs);
      console_.owner_.post(makeFunctionRunable([console = &console_] { console->quitLoop(); }));
    }
    void abort() override { telemetry::abortLogUploads(); }

   private:
    ConsoleFrontEnd& console_;
  };
  if (!uploadWait_.start(std::make_unique<WaitTask>(*this)))
    quitLoop();
}

void ConsoleFrontEnd::quitLoop() {
  exitAtOnceOnSignal();
  peers_.quit();
}

void ConsoleFrontEnd::exitAtOnceOnSignal() {
  if (exitAtOnceArmed_)
    return;
  exitAtOnceArmed_ = true;
  // Replaces the loop's handler (its sources stay and are removed by the destructor): after the
  // loop, or once the user asked to stop, nothing else would act on the signal.
  struct sigaction action {};
  action.sa_handler = &exitInterrupted;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previousInt_);
  ::sigaction(SIGTERM, &action, &previousTerm_);
}

void ConsoleFrontEnd::say(const std::string& text) {
  if (barOpen_) {
    std::fputc('\n', peers_.out);
    barOpen_ = false;
  }
  std::fprintf(peers_.out, "%s\n", text.c_str());
  std::fflush(peers_.out);
}

void ConsoleFrontEnd::showBar(const std::string& label,
                              int percent,
                              const std::string& detail,
                              int plainKey) {
  const std::string line = console_progress::barLine(label, percent, detail, kBarWidth);
  if (terminal_) {
    std::fprintf(peers_.out, "\r%s\x1b[K", line.c_str());
    barOpen_ = true;
  } else if (plainKey != lastPlainKey_) {
    lastPlainKey_ = plainKey;
    std::fprintf(peers_.out, "%s\n", line.c_str());
  }
  std::fflush(peers_.out);
}

void ConsoleFrontEnd::onGamePackageResult() {
  gameAnswerPending_ = false;
  if (finished_ || gameFlowStarted_)
    return;
  if (installFinishedWaiting_) {
    installFinishedWaiting_ = false;
    onInstallFinishedWithGame();
    return;
  }
  QXDownloaderModel& model = peers_.model;
  switch (gamepkg::serviceResultStep(model)) {
    case gamepkg::ServiceResultStep::kWait:
      if (!model.gamePackages().empty())
        say("Game to bring after the emulator: " + model.gamePackages().back().appName + " (" +
            model.gamePackages().back().packageName + ")");
      return;
    case gamepkg::ServiceResultStep::kStartInstalledGame: {
      gameFlowStarted_ = true;
      const std::string package = model.gamePackages().front().packageName;
      say("The game " + package + " is installed in the emulator already.");
      gamepkg::createApkShortCut(model);
      say("Starting " + model.getInstallPath() + emulator_files::kPlayerFile +
          " package=" + package);
      finishWithEmulator(utility::process::shell(
          model.getInstallPath() + emulator_files::kPlayerFile, "package=" + package, true, false));
      return;
    }
    case gamepkg::ServiceResultStep::kDownloadGames:
      startGameWorker();
      return;
    case gamepkg::ServiceResultStep::kGameArgument:
      gameFlowStarted_ = true;
      finish(startEmulator() ? kExitInstalled : kExitEmulatorNotStarted);
      return;
  }
}

void ConsoleFrontEnd::onInstallFinishedWithGame() {
  QXDownloaderModel& model = peers_.model;
  switch (gamepkg::installFinishedStep(model)) {
    case gamepkg::InstallFinishedStep::kDownloadGames:
      startGameWorker();
      return;
    case gamepkg::InstallFinishedStep::kApkArgumentHandOff: {
      const std::string argument =
          gamepkg::apkHandOffArgument(model.gamePackages().front().packageName);
      say("Starting " + model.getInstallPath() + emulator_files::kPlayerFile + " " + argument);
      const bool started = model.runPlayer(argument);
      gamepkg::createApkShortCut(model);
      finishWithEmulator(started);
      return;
    }
    case gamepkg::InstallFinishedStep::kStartEmulator:
      finish(startEmulator() ? kExitInstalled : kExitEmulatorNotStarted);
      return;
    case gamepkg::InstallFinishedStep::kGameArgumentHandOff:
    case gamepkg::InstallFinishedStep::kStartWithLaunchGame: {
      const bool started = startEmulator();
      gamepkg::createApkShortCut(model);
      finishWithEmulator(started);
      return;
    }
  }
}

void ConsoleFrontEnd::finishWithEmulator(bool started) {
  if (!started)
    say("The emulator could not be started; see the log.");
  finish(started ? kExitInstalled : kExitEmulatorNotStarted);
}

void ConsoleFrontEnd::startGameWorker() {
  if (gameFlowStarted_)
    return;
  gameFlowStarted_ = true;
  QXDownloaderModel& model = peers_.model;
  gamepkg::GamePackageWorker::Job job{model.getInstallPath(), model.gamePackages(),
                                      model.currentAppName(), model.currentPackageName(),
                                      model.currentIconUrl()};
  const UiTaskDispatcher::OwnerToken token = owner_.token();
  gamepkg::UiPoster post = [token](std::function<void()> task) {
    if (UiTaskDispatcher* dispatcher = UiTaskDispatcher::instance())
      dispatcher->post(token, makeFunctionRunable(std::move(task)));
  };
  gamepkg::GameInstallView* view = this;
  if (!gameThread_.start(std::make_unique<gamepkg::GamePackageWorker>(std::move(job), post, view,
                                                                      peers_.gameWorker)))
    onGameFlowFinished("", static_cast<int>(model.gamePackages().size()));
}

void ConsoleFrontEnd::onGamePackageStarted(const GamePackageInfo& entry) {
  ++packageCounter_;
  lastPlainKey_ = -1;
  say("Downloading the game " + entry.appName + " (" + entry.packageName + ") from " +
      entry.downloadUrl);
}

void ConsoleFrontEnd::onGameDownloadProgress(uint64_t received, uint64_t total) {
  if (finished_ || !gameProgressThrottle_.pass(received, total))
    return;
  const int percent = gamepkg::gameDownloadPercent(received, total);
  KV_LOG("download apk progress: %d", percent);
  showBar(gamepkg::gameDownloadLabel(packageCounter_, peers_.model.gamePackages().size()), percent,
          console_progress::sizeText(static_cast<int>(std::min<uint64_t>(received, INT32_MAX)),
                                     static_cast<int>(std::min<uint64_t>(total, INT32_MAX))),
          percent / kPlainStep);
}

void ConsoleFrontEnd::onGamePackageFailed(const GamePackageInfo& entry, const std::string& reason) {
  say("The game " + entry.appName + " (" + entry.packageName + ") is not installed: " + reason +
      ".");
}

void ConsoleFrontEnd::onGameInstallStarted() {
  if (finished_)
    return;
  lastPlainKey_ = -1;
  gameInstallSteps_ = gamepkg::GameInstallSteps();
  showBar(gamepkg::kInstallingGameText, gameInstallSteps_.value(), "", -3);
  gameInstallTimer_.stop();
  gameInstallTimer_.start(kGameInstallTickMs, makeFunctionRunable([this] {
                            const int value = gameInstallSteps_.tick();
                            showBar(gamepkg::kInstallingGameText, value, "", -3);
                            if (gameInstallSteps_.finished())
                              gameInstallTimer_.stop();
                          }));
}

void ConsoleFrontEnd::onGameInstalled(const GamePackageInfo& entry) {
  say("The game " + entry.appName + " (" + entry.packageName + ") is installed in the emulator.");
}

void ConsoleFrontEnd::onGameFlowFinished(const std::string& lastPackage, int failures) {
  gameInstallTimer_.stop();
  if (finished_)
    return;
  const QXDownloaderModel& model = peers_.model;
  const std::string launcher = helper::disk::desktopFolder() + model.currentAppName() + ".desktop";
  if (!model.currentAppName().empty() && utility::ufile::fileExists(launcher))
    say("Game launcher: " + launcher);
  const std::string player = model.getInstallPath() + emulator_files::kPlayerFile;
  say("Starting " + player + " package=" + lastPackage);
  const bool started = utility::process::shell(player, "package=" + lastPackage, true, false);
  if (!started) {
    say("The emulator could not be started (" + player + "); see the log.");
    finish(kExitEmulatorNotStarted);
    return;
  }
  if (failures > 0) {
    say("The emulator is installed and started, but " + std::to_string(failures) +
        " game package(s) could not be installed.");
    finish(kExitGameFailed);
    return;
  }
  finish(kExitInstalled);
}
