/*
 * Drives an unattended emulator install from the model's callbacks, printing progress to a
 * terminal or a plain stream and ending the run with one exit status. showMainFrame hooks the
 * callbacks and starts the environment check; environmentReady asks the download-URL service once
 * and calls onInstallClicked, which runs the checks, waits for the VT answer and starts the
 * download. onDownloaded starts the install with a timer-driven percent, and onInstallFinished or
 * onGamePackageResult, whichever comes last, picks between starting the emulator and the game
 * worker. Outcomes go through finish, whose first status wins and which waits off the loop for log
 * uploads before quitting; an interrupt sets the status and quits at once. SIGINT and SIGTERM
 * arrive through glib sources until the loop quits or the user interrupts, after which a raw
 * handler exits immediately.
 */
#include "app/console_front_end.h"

#include <glib-unix.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/console_failure_text.h"
#include "app/console_language.h"
#include "app/console_progress.h"
#include "app/console_text.h"
#include "flow/exit_status.h"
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
#include "flow/install_folder_rules.h"

namespace {

constexpr char kProductDisplayName[] = N_("Korvane emulator");
// Compared in preInstallChecks with the folder's free space in MB; 4096 is the "4G" of
// kNoSpaceText.
constexpr double kRequiredFreeMB = 4096.0;
// Period of the install progress timer; with 5 points per tick below 90, the bar goes 3, 8, ... 88
// in about 17 seconds.
constexpr unsigned kInstallTickMs = 1000;
// The width assumed for a terminal that does not tell its own.
constexpr int kDefaultColumns = 80;
// Plain (non-terminal) progress lines: one per this many percent.
constexpr int kPlainStep = 10;
// The upload wait's worker ends within the uploads' abort grace once they are aborted.
constexpr unsigned kUploadWaitStopMs = 5000;
// The game worker is asked to stop at the end and given this long before it is left behind.
constexpr unsigned kGameWorkerStopMs = 1000;
// Period of the timer that steps gameInstallSteps_ while a game installs.
constexpr unsigned kGameInstallTickMs = 500;

// Shown through _(): the Chinese catalogue gives these the window's own words, letter for letter.
constexpr char kFetchingLabel[] = N_("Fetching the emulator's details");
constexpr char kDownloadingLabel[] = N_("Downloading the emulator ...");
constexpr char kInstallingLabel[] = N_("Installing the emulator ...");
constexpr char kDownloadingGameLabel[] = N_("Downloading the game ...");
constexpr char kInstallingGameLabel[] = N_("Installing the game ...");
constexpr char kUnusableFolderText[] =
    N_("The install folder cannot be used; choose another install folder");
constexpr char kSystemFolderText[] =
    N_("Installing into a system folder would keep the engine from running properly; choose "
       "another folder");
constexpr char kNoSpaceText[] =
    N_("The folder has less than 4G free, so the emulator may not run properly. Free some space "
       "and try again");
constexpr char kNetworkText[] =
    N_("The network connection failed; check the network and try again");
constexpr char kDamagedText[] = N_("Data error; download the complete package in a browser");
constexpr char kIncompleteText[] =
    N_("The installation did not finish; install again or download the complete package in a "
       "browser");
constexpr char kSlowDiskText[] =
    N_("The disk is slow, so the installation takes longer. Please be patient~");
constexpr char kNoVtText[] =
    N_("VT is not switched on on this computer, so Korvane9 may not run properly. Korvane5 is "
       "recommended: it needs no VT");
constexpr char k32BitText[] =
    N_("This emulator does not run on a 32-bit operating system; download a compatible edition");
constexpr char kInstallErrorTitle[] = N_("Installation error");
constexpr char kInstallErrorText[] =
    N_("The installation failed; click \"View help\" and follow its steps in order");

// Appends '/' unless one is there: "/opt/k" becomes "/opt/k/", and "" becomes "/". isSystemFolder
// is given this form.
std::string withSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

// True when the folder, once normalized, is its own drive; handed to the folder rule as its
// drive-root test.
bool isDriveRoot(const std::string& folder) {
  return helper::disk::driveOf(folder) == helper::disk::normalizePath(folder);
}

// The folder chooser's rule for a folder the user picked.
std::string chosenInstallFolder(const std::string& picked, const ConfigImp& config) {
  // Passes the config's subfolder, product name and product word with the two disk predicates, so
  // a --path folder is treated like one picked in the window.
  return install_folder_rules::chosenFolder(
      picked, {config.installSubfolder(), config.productName(), ConfigImp::productWord()},
      &isDriveRoot, &helper::disk::isUsableInstallPath);
}

// The terminal's width in cells.
int terminalColumns(std::FILE* out) {
  // Zero-filled so a failed ioctl leaves ws_col at 0.
  winsize size{};
  // Fails when the stream is not a terminal; a reported width of 0 also falls back to
  // kDefaultColumns.
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return kDefaultColumns;
}

// "Downloading the game ...", with " (n/count)" when the list holds two games or more.
std::string gameDownloadLabel(int counter, size_t count) {
  // With counter 2 and count 3 this gives "Downloading the game ... (2/3)"; a single game gets no
  // suffix.
  std::string label = _(kDownloadingGameLabel);
  if (count >= 2)
    label += " (" + std::to_string(counter) + "/" + std::to_string(count) + ")";
  return label;
}

// Installed with sigaction by exitAtOnceOnSignal; _exit is async-signal-safe and skips stdio
// flushing and exit handlers.
void exitInterrupted(int) {
  ::_exit(kExitInterrupted);
}

// Joins a relative path to the working directory without resolving "." or "..": "games" in /home/u
// becomes "/home/u/games"; an empty path gives the directory plus "/".
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/')
    return path;
  // g_get_current_dir returns a newly allocated string, freed right after the copy.
  char* cwd = g_get_current_dir();
  std::string absolute = std::string(cwd) + "/" + path;
  g_free(cwd);
  return absolute;
}

}  // namespace

// A null output stream means stdout. Each glib signal source runs its callback on the main loop
// with this, so the destructor must remove them all.
ConsoleFrontEnd::ConsoleFrontEnd(Peers peers) : peers_(std::move(peers)) {
  if (peers_.out == nullptr)
    peers_.out = stdout;
  // Decides the whole output style: a bar redrawn in place on a terminal, otherwise one line per
  // progress step (showBar).
  terminal_ = ::isatty(::fileno(peers_.out)) == 1;
  if (terminal_) {
    columns_ = terminalColumns(peers_.out);
    // The bar is drawn again at the terminal's new width.
    resizeSource_ = g_unix_signal_add(
        SIGWINCH,
        [](gpointer self) -> gboolean {
          static_cast<ConsoleFrontEnd*>(self)->onTerminalResized();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  // Copied so each failed download can count down; onDownloadFailed retries while it is above
  // zero.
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

// The upload wait and the game worker are stopped with bounded waits and the timers stopped before
// anything they call into is unhooked.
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
  if (resizeSource_ != 0)
    g_source_remove(resizeSource_);
  // Every model callback captures this, so they are dropped before the object goes away.
  peers_.model.clearCallbacks();
}

void ConsoleFrontEnd::showMainFrame() {
  // A second call comes from another copy of the installer; this run only notes it and carries on.
  if (shown_) {
    KV_LOG("another copy of the installer asked to come forward");
    say(_("Another copy of the installer was started; this one keeps running."));
    return;
  }
  shown_ = true;
  QXDownloaderModel& model = peers_.model;
  KV_LOG("console language %s", console_language::catalogueName(console_language::active()));
  say(console_text::format(_("%s installer %s"), _(kProductDisplayName),
                           utility::Settings::instance().getString("app", "build_label").c_str()));
  // A rejected --path has already called finish; returning here leaves the model unhooked and
  // unstarted while the posted upload wait ends the loop.
  if (!applyPathOption())
    return;

  // The callbacks are set before startCheckMainExe so the first report is not missed.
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

  say(console_text::format(_("Install folder: %s"), model.getInstallPath().c_str()));
  say(_("Checking the environment (network, running emulator) ..."));
  model.startCheckMainExe();
}

bool ConsoleFrontEnd::applyPathOption() {
  if (!peers_.options.hasPath)
    return true;
  // A relative --path is taken against the working directory; the system-folder test uses the
  // slash-terminated form.
  const std::string picked = absolutePath(peers_.options.path);
  if (helper::disk::isSystemFolder(withSlash(picked))) {
    say(_(kSystemFolderText));
    say(console_text::format(_("(%s is a system folder)"), picked.c_str()));
    finish(kExitUnusableFolder);
    return false;
  }
  const std::string folder = chosenInstallFolder(picked, ConfigImp::instance());
  KV_LOG("install folder from the command line: %s", folder.c_str());
  peers_.model.setInstallPath(folder);
  return true;
}

// With running emulator processes, lists each found name of kStoppedWhenRunning with its pid, e.g.
// "a (pid 12), b (pid 40)"; without --kill-running the run ends with kExitEmulatorRunning.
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
      say(console_text::format(_("The emulator is running: %s"),
                               names.empty() ? emulator_files::kPlayerFile : names.c_str()));
      say(_("Close it and start the installer again, or give --kill-running to stop it."));
      finish(kExitEmulatorRunning);
      return;
    }
    say(console_text::format(_("Stopping the running emulator: %s"), names.c_str()));
    peers_.model.killMainExe();
  }
  environmentReady();
}

// envReady_ and useInstalledPlayer are set even after finish, before the finished_ check.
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
  // An existing installation skips the download: onAlreadyInstalled speaks and the service's
  // answer drives the rest.
  if (peers_.model.workflowState() == QXDownloaderModel::kInstalled)
    return;
  onInstallClicked();
}

void ConsoleFrontEnd::onAlreadyInstalled() {
  if (finished_)
    return;
  // The download-URL service's answer decides what follows (onGamePackageResult).
  say(console_text::format(_("%s is already installed in %s"), _(kProductDisplayName),
                           peers_.model.getInstallPath().c_str()));
}

void ConsoleFrontEnd::onVTStatus(bool vtOn,
                                 const std::string& productName,
                                 const std::string& manufacturer) {
  KV_LOG("vt open status %d", vtOn ? 1 : 0);
  // Only edition code 3 warns about VT; the run continues either way, and the reporter is flushed
  // so the event leaves now.
  if (!vtOn && ConfigImp::instance().editionCode() == 3) {
    // The window asks; unattended, the edition the user started stays.
    say(_(kNoVtText));
    say(_("Continuing with Korvane9."));
    events::noVtDisplay(manufacturer, productName);
    KVReporter::instance().flush();
  }
  vtResolved();
}

// Resumes an install that onInstallClicked put off because the VT answer had not come yet.
void ConsoleFrontEnd::vtResolved() {
  vtKnown_ = true;
  if (startPending_) {
    startPending_ = false;
    onInstallClicked();
  }
}

void ConsoleFrontEnd::onInstallClicked() {
  // started_ makes this one-shot; envReady_ keeps it from running before the environment check has
  // answered.
  if (finished_ || started_ || !envReady_)
    return;
  if (!helper::disk::isUsableInstallPath(peers_.model.getInstallPath())) {
    say(_(kUnusableFolderText));
    say(console_text::format(_("(%s)"), peers_.model.getInstallPath().c_str()));
    finish(kExitUnusableFolder);
    return;
  }
  // When the start waits for VT, this event and preInstallChecks run again when vtResolved calls
  // back in.
  events::downloaderStartInstall();
  if (!preInstallChecks())
    return;
  if (!vtKnown_) {
    startPending_ = true;
    return;
  }
  started_ = true;
  say(console_text::format(_("Installing into %s"), peers_.model.getInstallPath().c_str()));
  peers_.model.startDownloadPlayerEx();
}

// Checks in order: licence accepted, a usable trusted publisher list, then free space; each
// failure ends the run with its own status.
bool ConsoleFrontEnd::preInstallChecks() {
  if (!peers_.options.acceptLicense) {
    say(_("The licence agreement was not accepted (--accept-license)."));
    finish(kExitLicenceNotAccepted);
    return false;
  }
  // No package could pass its signature check: nothing is downloaded.
  if (!utility::checkTrustedPublishersSetting(
          utility::Settings::instance().getString("package", "trusted_publishers"))) {
    say(
        _("No package can be verified: the settings name no usable trusted publisher list "
          "([package] trusted_publishers)."));
    finish(kExitNoTrustedPublisher);
    return false;
  }
  const std::string folder = peers_.model.getInstallPath();
  // An installation being overwritten needs no new space.
  if (utility::ufile::fileExists(folder + emulator_files::kPlayerFile))
    return true;
  // The value is truncated for display: 2048.7 MB free prints "(2048 MiB free ...)" and ends with
  // kExitNoSpace.
  const double freeMB = helper::disk::freeSpaceMB(folder);
  if (freeMB < kRequiredFreeMB) {
    say(_(kNoSpaceText));
    say(console_text::format(_("(%lld MiB free in %s)"), static_cast<long long>(freeMB),
                             folder.c_str()));
    events::downloaderStartInstallFail(events::kReasonSpaceNotEnough);
    finish(kExitNoSpace);
    return false;
  }
  return true;
}

void ConsoleFrontEnd::onProgress(int percent, int received, int total) {
  if (finished_)
    return;
  // -1 means the model is still fetching the emulator's details; plain key -2 prints that line
  // once.
  if (percent == -1) {
    showBar(_(kFetchingLabel), 0, "", -2);
    return;
  }
  const std::string sizes = console_progress::sizeText(received, total);
  // An empty size text leaves both the bar and the rate unchanged.
  if (sizes.empty())
    return;
  downloadRate_.add(DownloadRate::Clock::now(), received);
  const int shown = console_progress::shownDownloadPercent(percent);
  // The plain key is the tens digit: 47% gives 4, so a plain stream gets a line only when a new
  // tenth is reached.
  showBar(_(kDownloadingLabel), shown, withRate(sizes, received, total), shown / kPlainStep);
}

void ConsoleFrontEnd::onDownloaded() {
  if (finished_)
    return;
  showBar(_(kDownloadingLabel), 100, "", 100 / kPlainStep);
  say(_("The package is downloaded and its signature verified."));
  // -1 matches no key, so the first installing line always prints on a plain stream.
  lastPlainKey_ = -1;
  events::downloadSuccess();
  KVReporter::instance().flush();
  peers_.model.startInstall();
  // Starts at 3 so the bar moves at once; installProgressTick advances it until the installer
  // reports.
  installPercent_ = 3;
  showBar(_(kInstallingLabel), installPercent_, "", 0);
  progressTimer_.stop();
  progressTimer_.start(kInstallTickMs, makeFunctionRunable([this] { installProgressTick(); }));
}

// Shows, then steps 5 below 90 and 1 above: 88 becomes 93, then 94 to 99, and the 100 reached
// after 99 is pulled back to 99, so only onInstallFinished shows 100.
void ConsoleFrontEnd::installProgressTick() {
  if (installPercent_ >= 100)
    installPercent_ = 99;
  showBar(_(kInstallingLabel), installPercent_, "", 0);
  installPercent_ += installPercent_ < 90 ? 5 : 1;
}

void ConsoleFrontEnd::onDownloadFailed() {
  if (finished_)
    return;
  // The rate is reset so the failed attempt's counts do not mix into the new download's speed.
  if (retriesLeft_ > 0) {
    --retriesLeft_;
    downloadRate_.reset();
    say(console_text::format(_("The download failed; trying again (%d retries left)."),
                             retriesLeft_));
    peers_.model.realDownloadPlayer();
    return;
  }
  // The cause in one sentence with what to do about it, and its numbers; the run's end says
  // where the log is.
  const transfer::FailureCause& cause = peers_.model.lastDownloadFailure();
  say(console_text::format(_("The download failed: %s"),
                           console_failure_text::downloadFailure(cause).c_str()));
  say("  (" + transfer::failureFields(cause) + ")");
  say(_("Download the installer in a browser:"));
  say("  " + peers_.model.browserDownloadUrl());
  finish(kExitDownloadFailed);
}

// dataError_ keeps an install reported broken (onInstallFailed, markDamagedPackage) from being
// announced as installed.
void ConsoleFrontEnd::onInstallFinished(bool /*done*/) {
  if (finished_ || dataError_)
    return;
  progressTimer_.stop();
  extraWaitTimer_.stop();
  showBar(_(kInstallingLabel), 100, "", 100 / kPlainStep);
  say(console_text::format(_("%s is installed in %s"), _(kProductDisplayName),
                           peers_.model.getInstallPath().c_str()));
  // The service's answer decides whether a game follows: an installer quicker than the
  // service must not make the run forget the game it names.
  if (gameAnswerPending_) {
    KV_LOG("installed; waiting for the download-URL service's answer");
    installFinishedWaiting_ = true;
    return;
  }
  onInstallFinishedWithGame();
}

// Returns whether gamepkg::startWithGameArgument started the player, saying so on failure.
bool ConsoleFrontEnd::startEmulator() {
  const std::string player = peers_.model.getInstallPath() + emulator_files::kPlayerFile;
  say(console_text::format(_("Starting %s"), player.c_str()));
  if (gamepkg::startWithGameArgument(peers_.model))
    return true;
  say(console_text::format(_("The emulator could not be started (%s); see the log."),
                           player.c_str()));
  return false;
}

void ConsoleFrontEnd::onInstallFailed(int code) {
  if (finished_)
    return;
  // An incomplete or non-starting installer ends the run at once with its own status; other codes
  // only mean the installer is slow.
  if (code == QXDownloaderModel::kInstallerIncomplete) {
    dataError_ = true;
    progressTimer_.stop();
    say(_(kIncompleteText));
    say("  " + peers_.model.browserDownloadUrl());
    finish(kExitInstallIncomplete);
    return;
  }
  if (code == QXDownloaderModel::kInstallerNotStarted) {
    dataError_ = true;
    progressTimer_.stop();
    say(_(kDamagedText));
    say("  " + peers_.model.browserDownloadUrl());
    finish(kExitPackageDamaged);
    return;
  }
  // The window's default answer: keep waiting for the installer's own report, here bounded.
  say(_(kSlowDiskText));
  // The bounded wait starts once; later slow reports only repeat the notice. onInstallFinished
  // stops the timer if the installer reports in time.
  if (extraWaitTimer_.isActive())
    return;
  extraWaitTimer_.start(peers_.extraInstallWaitMs, makeFunctionRunable([this] {
                          extraWaitTimer_.stop();
                          if (finished_)
                            return;
                          say(_("The installer did not finish in time."));
                          peers_.model.reportInstallTimeout();
                          finish(kExitInstallTimedOut);
                        }));
}

void ConsoleFrontEnd::onNetworkFailed() {
  if (finished_)
    return;
  say(_(kNetworkText));
  finish(kExitNoNetwork);
}

// Prints the error code and help link in the console's language and stops the install bar; the run
// is not ended here.
void ConsoleFrontEnd::showInstallErrorBox(const InstallErrorBox& box) {
  if (finished_)
    return;
  progressTimer_.stop();
  // The box's own texts are the window's, in Chinese: the console says the same in its language.
  say(console_text::format(_("%s: %s"), _(kInstallErrorTitle), _(kInstallErrorText)));
  say(console_text::format(_("  The installer reported error %d."), box.errorCode));
  say(console_text::format(_("  Help: %s"), box.helpUrl.c_str()));
}

// Stops the install progress and ends the run with kExitInstallerError.
void ConsoleFrontEnd::markDamagedPackage() {
  dataError_ = true;
  progressTimer_.stop();
  finish(kExitInstallerError);
}

void ConsoleFrontEnd::show32BitNotice() {
  say(_(k32BitText));
  events::userCancel(events::CancelCase::kWin32);
  KVReporter::instance().flush();
  finish(kExitUnsupportedSystem);
}

// Ends an open bar line so later output starts on a fresh line.
void ConsoleFrontEnd::hideForShutdown() {
  if (barOpen_) {
    std::fputc('\n', peers_.out);
    barOpen_ = false;
  }
  std::fflush(peers_.out);
}

void ConsoleFrontEnd::onInterrupt() {
  // From here a further SIGINT or SIGTERM goes to exitInterrupted and ends the process at once.
  exitAtOnceOnSignal();
  // After finish, an interrupt cannot change the status; it only cuts the upload wait short, once.
  if (finished_) {
    // The run's outcome stands; only the wait for its log upload is cut short. The aborted
    // upload still queues its event, which the reporter sends within its own bound.
    if (uploadsAbandoned_)
      return;
    KV_LOG("interrupted while waiting for log uploads");
    say(_("Interrupted; the log upload is abandoned."));
    uploadsAbandoned_ = true;
    telemetry::abortLogUploads();
    return;
  }
  KV_LOG("interrupted");
  say(_("Interrupted."));
  sayWhereTheLogIs();
  // Lets the model know the download was cut off by the user.
  if (peers_.model.workflowState() == QXDownloaderModel::kDownloading)
    peers_.model.setQuitWhileDownloading();
  // Unlike finish, the loop quits without waiting for log uploads.
  finished_ = true;
  status_ = kExitInterrupted;
  progressTimer_.stop();
  extraWaitTimer_.stop();
  quitLoop();
}

// Idempotent: the first status stands, so a report arriving after kExitInstalled changes nothing.
void ConsoleFrontEnd::finish(int status) {
  if (finished_)
    return;
  finished_ = true;
  status_ = status;
  progressTimer_.stop();
  extraWaitTimer_.stop();
  KV_LOG("console run ends with status %d", status);
  if (status != kExitInstalled)
    sayWhereTheLogIs();
  // Posted: the model reports a failure right after the callback that brought us here, and
  // that report's log upload must be on its way before the wait for uploads begins.
  owner_.post(makeFunctionRunable([this] { waitForUploadsThenQuit(); }));
}

// If the user abandoned uploads before this posted call ran, aborting again makes the wait return
// at once.
void ConsoleFrontEnd::waitForUploadsThenQuit() {
  if (uploadsAbandoned_)
    telemetry::abortLogUploads();
  // Waited for off the loop, which must stay free to hear a signal.
  class WaitTask final : public Runable {
   public:
    explicit WaitTask(ConsoleFrontEnd& console) : console_(console) {}
    // Runs on uploadWait_'s thread; quitLoop is posted back so the loop is quit from its own
    // thread.
    void run() override {
      if (!telemetry::waitForLogUploads())
        KV_LOG("log uploads did not end within %u ms; aborted", telemetry::kLogUploadWaitMs);
      console_.owner_.post(makeFunctionRunable([console = &console_] { console->quitLoop(); }));
    }
    // Called when uploadWait_ is stopped, such as by the destructor, to end the blocking wait
    // early.
    void abort() override { telemetry::abortLogUploads(); }

   private:
    ConsoleFrontEnd& console_;
  };
  // A wait that cannot start is not waited for at all.
  if (!uploadWait_.start(std::make_unique<WaitTask>(*this)))
    quitLoop();
}

// Arms the immediate exit first, since once the loop stops no glib source would deliver a signal.
void ConsoleFrontEnd::quitLoop() {
  exitAtOnceOnSignal();
  peers_.quit();
}

// Runs once; the saved previous handlers are put back by the destructor before the glib sources
// are removed.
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

// A bar line has no newline, so it is ended first or the text would be written over it.
void ConsoleFrontEnd::say(const std::string& text) {
  if (barOpen_) {
    std::fputc('\n', peers_.out);
    barOpen_ = false;
  }
  std::fprintf(peers_.out, "%s\n", text.c_str());
  std::fflush(peers_.out);
}

void ConsoleFrontEnd::sayWhereTheLogIs() {
  say(console_text::format(_("The log is in %s"), (chooseLogFolder() + "downloader.log").c_str()));
}

// On a terminal each call redraws; on a plain stream a line prints only when plainKey changes:
// tenths while downloading, -2 for fetching, -3 for game installing, so those print once.
void ConsoleFrontEnd::showBar(const std::string& label,
                              int percent,
                              const std::string& detail,
                              int plainKey) {
  if (terminal_) {
    bar_ = {label, percent, detail};
    drawBar();
  } else if (plainKey != lastPlainKey_) {
    lastPlainKey_ = plainKey;
    std::fprintf(peers_.out, "%s\n", console_progress::barLine(label, percent, detail, 0).c_str());
  }
  std::fflush(peers_.out);
}

void ConsoleFrontEnd::drawBar() {
  const std::string line =
      console_progress::barLine(bar_.label, bar_.percent, bar_.detail, columns_);
  // "\r" returns to the start of the line and "\x1b[K" clears its rest, so a shorter line leaves
  // no trailing characters.
  std::fprintf(peers_.out, "\r%s\x1b[K", line.c_str());
  barOpen_ = true;
}

// A resize with no open bar only records the new width for the next draw.
void ConsoleFrontEnd::onTerminalResized() {
  columns_ = terminalColumns(peers_.out);
  if (!barOpen_)
    return;
  drawBar();
  std::fflush(peers_.out);
}

// The rate text is given no speed during DownloadRate's first second and the bytes still to come;
// when it is empty, the sizes stand alone.
std::string ConsoleFrontEnd::withRate(const std::string& sizes, int64_t received, int64_t total) {
  const std::string rate =
      console_progress::rateText(downloadRate_.bytesPerSecond(), total - received);
  return rate.empty() ? sizes : sizes + "  " + rate;
}

void ConsoleFrontEnd::onGamePackageResult() {
  // Cleared first so a later onInstallFinished no longer waits, even when this run is done.
  gameAnswerPending_ = false;
  if (finished_ || gameFlowStarted_)
    return;
  // The install finished while the answer was pending, so its deferred step runs now.
  if (installFinishedWaiting_) {
    installFinishedWaiting_ = false;
    onInstallFinishedWithGame();
    return;
  }
  QXDownloaderModel& model = peers_.model;
  switch (gamepkg::serviceResultStep(model)) {
    // The install is still running: the named game is announced and onInstallFinishedWithGame acts
    // on it later.
    case gamepkg::ServiceResultStep::kWait:
      if (!model.gamePackages().empty())
        say(console_text::format(_("Game to bring after the emulator: %s (%s)"),
                                 model.gamePackages().back().appName.c_str(),
                                 model.gamePackages().back().packageName.c_str()));
      return;
    case gamepkg::ServiceResultStep::kStartInstalledGame: {
      // The emulator and the game are both installed: the shortcut is made and the player started
      // with package=<name>.
      gameFlowStarted_ = true;
      const std::string package = model.gamePackages().front().packageName;
      say(console_text::format(_("The game %s is installed in the emulator already."),
                               package.c_str()));
      gamepkg::createApkShortCut(model);
      say(console_text::format(
          _("Starting %s"),
          (model.getInstallPath() + emulator_files::kPlayerFile + " package=" + package).c_str()));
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

// Picks the post-install step from the model; each branch ends the run, except the game worker,
// which ends it through onGameFlowFinished.
void ConsoleFrontEnd::onInstallFinishedWithGame() {
  QXDownloaderModel& model = peers_.model;
  switch (gamepkg::installFinishedStep(model)) {
    case gamepkg::InstallFinishedStep::kDownloadGames:
      startGameWorker();
      return;
    case gamepkg::InstallFinishedStep::kApkArgumentHandOff: {
      const std::string argument =
          gamepkg::apkHandOffArgument(model.gamePackages().front().packageName);
      say(console_text::format(
          _("Starting %s"),
          (model.getInstallPath() + emulator_files::kPlayerFile + " " + argument).c_str()));
      // runPlayer's result is kept before the shortcut is made, so a shortcut is created even when
      // the player fails to start.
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

// Any result other than a started emulator ends with kExitEmulatorNotStarted.
void ConsoleFrontEnd::finishWithEmulator(bool started) {
  if (!started)
    say(_("The emulator could not be started; see the log."));
  finish(started ? kExitInstalled : kExitEmulatorNotStarted);
}

// One game flow per run; a worker that cannot start is reported as finished with every package
// counted as failed and no package to open.
void ConsoleFrontEnd::startGameWorker() {
  if (gameFlowStarted_)
    return;
  gameFlowStarted_ = true;
  if (!gamepkg::startGameWorker(gameThread_, peers_.model, owner_.token(), this, peers_.gameWorker))
    onGameFlowFinished("", static_cast<int>(peers_.model.gamePackages().size()));
}

void ConsoleFrontEnd::onGamePackageStarted(const GamePackageInfo& entry) {
  // Numbers the games for gameDownloadLabel; the reset key lets the first plain line of each game
  // print.
  ++packageCounter_;
  lastPlainKey_ = -1;
  downloadRate_.reset();
  say(console_text::format(_("Downloading the game %s (%s) from %s"), entry.appName.c_str(),
                           entry.packageName.c_str(), entry.downloadUrl.c_str()));
}

void ConsoleFrontEnd::onGameDownloadProgress(uint64_t received, uint64_t total) {
  // The throttle drops most progress reports before anything is drawn or logged.
  if (finished_ || !gameProgressThrottle_.pass(received, total))
    return;
  const int percent = gamepkg::gameDownloadPercent(received, total);
  KV_LOG("download apk progress: %d", percent);
  downloadRate_.add(DownloadRate::Clock::now(), static_cast<int64_t>(received));
  // sizeText takes int, so counts are clamped to INT32_MAX; the rate and remaining time still use
  // the full 64-bit values.
  const std::string sizes =
      console_progress::sizeText(static_cast<int>(std::min<uint64_t>(received, INT32_MAX)),
                                 static_cast<int>(std::min<uint64_t>(total, INT32_MAX)));
  showBar(gameDownloadLabel(packageCounter_, peers_.model.gamePackages().size()), percent,
          withRate(sizes, static_cast<int64_t>(received), static_cast<int64_t>(total)),
          percent / kPlainStep);
}

void ConsoleFrontEnd::onGamePackageFailed(const GamePackageInfo& entry, const std::string& reason) {
  say(console_text::format(_("The game %s (%s) is not installed: %s."), entry.appName.c_str(),
                           entry.packageName.c_str(),
                           console_failure_text::gamePackageFailure(reason).c_str()));
}

void ConsoleFrontEnd::onGameInstallStarted() {
  if (finished_)
    return;
  lastPlainKey_ = -1;
  // Each game install starts its steps over; the timer stops itself once they are finished.
  gameInstallSteps_ = gamepkg::GameInstallSteps();
  showBar(_(kInstallingGameLabel), gameInstallSteps_.value(), "", -3);
  gameInstallTimer_.stop();
  gameInstallTimer_.start(kGameInstallTickMs, makeFunctionRunable([this] {
                            const int value = gameInstallSteps_.tick();
                            showBar(_(kInstallingGameLabel), value, "", -3);
                            if (gameInstallSteps_.finished())
                              gameInstallTimer_.stop();
                          }));
}

void ConsoleFrontEnd::onGameInstalled(const GamePackageInfo& entry) {
  say(console_text::format(_("The game %s (%s) is installed in the emulator."),
                           entry.appName.c_str(), entry.packageName.c_str()));
}

void ConsoleFrontEnd::onGameFlowFinished(const std::string& lastPackage, int failures) {
  // The step timer is stopped even when the run is already over.
  gameInstallTimer_.stop();
  if (finished_)
    return;
  const QXDownloaderModel& model = peers_.model;
  // The launcher is named only when the model has a current app name and the file is on the
  // desktop.
  const std::string launcher = helper::disk::desktopFolder() + model.currentAppName() + ".desktop";
  if (!model.currentAppName().empty() && utility::ufile::fileExists(launcher))
    say(console_text::format(_("Game launcher: %s"), launcher.c_str()));
  const std::string player = model.getInstallPath() + emulator_files::kPlayerFile;
  say(console_text::format(_("Starting %s"), (player + " package=" + lastPackage).c_str()));
  // With no last package the player gets "package=" with an empty name.
  const bool started = utility::process::shell(player, "package=" + lastPackage, true, false);
  if (!started) {
    say(console_text::format(_("The emulator could not be started (%s); see the log."),
                             player.c_str()));
    finish(kExitEmulatorNotStarted);
    return;
  }
  // The emulator runs, yet any failed game package makes the run end with kExitGameFailed.
  if (failures > 0) {
    say(console_text::format(
        _("The emulator is installed and started, but %d game package(s) could not be "
          "installed."),
        failures));
    finish(kExitGameFailed);
    return;
  }
  finish(kExitInstalled);
}
