/*
 * Prints the install flow for a console run and answers its questions without a user. The flow
 * drives it through showState, showProgress, tell and ask. Messages go out as whole lines through
 * say(); progress goes through showBar(), which redraws one line in place on a terminal and
 * otherwise prints one line per step. Answers and later work are posted through owner_, so they
 * run on the loop after the asking call returns. finish() posts the wait for log uploads, whose
 * worker then posts quitLoop(). SIGINT and SIGTERM arrive as loop sources until
 * exitAtOnceOnSignal() installs a handler in their place that ends the process.
 */
#include "app/console_view.h"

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
#include "app/start_up.h"
#include "flow/exit_status.h"
#include "flow/install_flow.h"
#include "log/log.h"
#include "model/emulator_files.h"
#include "telemetry/log_upload.h"
#include "transfer/failure_cause.h"
#include "transfer/function_runable.h"

namespace {

// Marked with N_ for the catalogues only; each use passes it through _(), so the name shows in the
// run's language.
constexpr char kProductDisplayName[] = N_("Korvane emulator");
// The width assumed for a terminal that does not tell its own.
constexpr int kDefaultColumns = 80;
// Plain (non-terminal) progress lines: one per this many percent.
constexpr int kPlainStep = 10;
// The upload wait's worker ends within the uploads' abort grace once they are aborted.
constexpr unsigned kUploadWaitStopMs = 5000;

// Shown through _(): the Chinese catalogue gives these the window's own words, letter for letter.
constexpr char kFetchingLabel[] = N_("Fetching the emulator's details");
constexpr char kDownloadingLabel[] = N_("Downloading the emulator ...");
constexpr char kInstallingLabel[] = N_("Installing the emulator ...");
constexpr char kDownloadingGameLabel[] = N_("Downloading the game ...");
constexpr char kInstallingGameLabel[] = N_("Installing the game ...");
constexpr char kFetchingGameLabel[] = N_("Fetching the game's details");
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

// The terminal's width in cells.
int terminalColumns(std::FILE* out) {
  // Zero-initialised, so a failing ioctl leaves ws_col at 0. Both a failure (for example, output
  // that is not a terminal) and a reported width of 0 fall back to kDefaultColumns.
  winsize size{};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return kDefaultColumns;
}

// "Downloading the game ...", with " (n/count)" when the list holds two games or more.
std::string gameDownloadLabel(int counter, int count) {
  // Example: counter 2 and count 3 give the label followed by " (2/3)". With a single game, no
  // counter is added.
  std::string label = _(kDownloadingGameLabel);
  if (count >= 2)
    label += " (" + std::to_string(counter) + "/" + std::to_string(count) + ")";
  return label;
}

// Installed as a raw signal handler, so it calls _exit, which is async-signal-safe; destructors
// and stdio flushing are skipped.
void exitInterrupted(int) {
  ::_exit(kExitInterrupted);
}

// A relative path is joined to the current directory as it is, without resolving "." or "..":
// "games" run from /home/u becomes "/home/u/games". An empty path gives the directory followed by
// "/".
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/')
    return path;
  char* cwd = g_get_current_dir();
  std::string absolute = std::string(cwd) + "/" + path;
  g_free(cwd);
  return absolute;
}

}  // namespace

ConsoleView::ConsoleView(Peers peers) : peers_(std::move(peers)) {
  // A null stream means stdout; every later write goes to peers_.out.
  if (peers_.out == nullptr)
    peers_.out = stdout;
  // Only a terminal gets the live bar and width tracking; redirected output gets plain lines.
  terminal_ = ::isatty(::fileno(peers_.out)) == 1;
  if (terminal_) {
    // The width is read once here and again on each SIGWINCH. The lambda returns
    // G_SOURCE_CONTINUE, so the source stays for every later resize.
    columns_ = terminalColumns(peers_.out);
    // The bar is drawn again at the terminal's new width.
    resizeSource_ = g_unix_signal_add(
        SIGWINCH,
        [](gpointer self) -> gboolean {
          static_cast<ConsoleView*>(self)->onTerminalResized();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  // Counted down in ask() for each retried download.
  retriesLeft_ = peers_.options.retries;
  // SIGINT and SIGTERM are taken as GLib loop sources, so onInterrupt() runs on the UI thread
  // between events rather than inside a signal handler. Both sources stay until the destructor.
  interruptSource_ = g_unix_signal_add(
      SIGINT,
      [](gpointer self) -> gboolean {
        static_cast<ConsoleView*>(self)->onInterrupt();
        return G_SOURCE_CONTINUE;
      },
      this);
  termSource_ = g_unix_signal_add(
      SIGTERM,
      [](gpointer self) -> gboolean {
        static_cast<ConsoleView*>(self)->onInterrupt();
        return G_SOURCE_CONTINUE;
      },
      this);
}

ConsoleView::~ConsoleView() {
  // Queued tasks hold this object's pointer, so they are cancelled first. The upload worker then
  // gets up to kUploadWaitStopMs to end, and the extra-wait timer is stopped.
  owner_.cancel();
  uploadWait_.stop(kUploadWaitStopMs);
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
}

bool ConsoleView::show(bool first) {
  // A second launch only prints a note and returns true, so this copy goes on; FlowFrontEnd starts
  // the flow only for the first show.
  if (!first) {
    KV_LOG("another copy of the installer asked to come forward");
    say(_("Another copy of the installer was started; this one keeps running."));
    return true;
  }
  shown_ = true;
  KV_LOG("console language %s", console_language::catalogueName(console_language::active()));
  say(console_text::format(_("%s installer %s"), _(kProductDisplayName),
                           peers_.buildLabel.c_str()));
  // A --path option is made absolute before the flow sees it, so a relative folder is read against
  // the directory the installer was started from.
  if (peers_.options.hasPath)
    flow_->useFolder(absolutePath(peers_.options.path));
  return true;
}

void ConsoleView::showState(FlowState state) {
  switch (state) {
    case FlowState::kChecking:
      say(_("Checking the environment (network, running emulator) ..."));
      return;
    case FlowState::kReady:
      // Unattended, the install button is pressed as soon as it shows.
      owner_.post(makeFunctionRunable([this] { flow_->install(); }));
      return;
    case FlowState::kInstalling:
      // The download bar ends at 100%. On plain output, key 10 prints only if the last download
      // line was below it. The key is then reset so the install stage's first line, with key 0,
      // prints.
      showBar(_(kDownloadingLabel), 100, "", 100 / kPlainStep);
      say(_("The package is downloaded and its signature verified."));
      lastPlainKey_ = -1;
      return;
    case FlowState::kDownloading:
      // A new download starts its speed measurement afresh, so samples from an earlier attempt do
      // not enter its rate.
      downloadRate_.reset();
      return;
    default:
      return;
  }
}

void ConsoleView::showProgress(const FlowProgress& progress) {
  switch (progress.stage) {
    case FlowProgress::Stage::kFetching:
      // Negative keys (-2 here, -4 and -3 for the game) never equal a percent step, so on plain
      // output each of these stages prints one line however often it is reported.
      showBar(_(kFetchingLabel), 0, "", -2);
      return;
    case FlowProgress::Stage::kDownloading: {
      // sizeText takes int, so counts above INT32_MAX (about 2 GiB) are held at that value; the
      // same clamped received count feeds the rate.
      const int received = static_cast<int>(std::min<int64_t>(progress.received, INT32_MAX));
      const int total = static_cast<int>(std::min<int64_t>(progress.total, INT32_MAX));
      const std::string sizes = console_progress::sizeText(received, total);
      // A count of 0 on either side gives an empty text, and the report is dropped before it is
      // measured or drawn.
      if (sizes.empty())
        return;
      downloadRate_.add(DownloadRate::Clock::now(), received);
      // Raised to at least 3. The plain key is this percent divided by kPlainStep, so 3 to 9 share
      // key 0 and, for example, 25 and 29 both give 2: one line per ten percent.
      const int shown = console_progress::shownDownloadPercent(progress.percent);
      showBar(_(kDownloadingLabel), shown, withRate(sizes, received, total), shown / kPlainStep);
      return;
    }
    case FlowProgress::Stage::kInstalling:
      // Key 0 for every install report: plain output prints one line when installing starts, then
      // the 100% line from kInstalled with key 10.
      showBar(_(kInstallingLabel), progress.percent, "", 0);
      return;
    case FlowProgress::Stage::kInstalled:
      showBar(_(kInstallingLabel), 100, "", 100 / kPlainStep);
      return;
    case FlowProgress::Stage::kWaitingForGame:
      // Reset so the game stage's first line prints even if an earlier stage left the same key.
      lastPlainKey_ = -1;
      showBar(_(kFetchingGameLabel), 0, "", -4);
      return;
    case FlowProgress::Stage::kGameDownloading: {
      // Nothing is shown until the game's total size is known; the rate and sizes here use the
      // unclamped counts.
      if (progress.total == 0)
        return;
      downloadRate_.add(DownloadRate::Clock::now(), progress.received);
      const std::string sizes = console_progress::sizeText(
          static_cast<int>(std::min<int64_t>(progress.received, INT32_MAX)),
          static_cast<int>(std::min<int64_t>(progress.total, INT32_MAX)));
      showBar(gameDownloadLabel(progress.gameIndex, progress.gameCount), progress.percent,
              withRate(sizes, progress.received, progress.total), progress.percent / kPlainStep);
      return;
    }
    case FlowProgress::Stage::kGameInstalling:
      showBar(_(kInstallingGameLabel), progress.percent, "", -3);
      return;
  }
}

void ConsoleView::tell(const FlowNotice& notice) {
  using Kind = FlowNotice::Kind;
  switch (notice.kind) {
    case Kind::kStoppingEmulator:
      say(console_text::format(_("Stopping the running emulator: %s"), notice.detail.c_str()));
      return;
    case Kind::kEmulatorStopSlow:
      say(_("The emulator's processes did not end in time; the installation goes on."));
      return;
    case Kind::kAlreadyInstalled:
      say(console_text::format(_("%s is already installed in %s"), _(kProductDisplayName),
                               notice.detail.c_str()));
      return;
    case Kind::kInstallFolder:
      say(console_text::format(_("Install folder: %s"), notice.detail.c_str()));
      return;
    case Kind::kInstallingInto:
      say(console_text::format(_("Installing into %s"), notice.detail.c_str()));
      return;
    case Kind::kInstalled:
      say(console_text::format(_("%s is installed in %s"), _(kProductDisplayName),
                               notice.detail.c_str()));
      return;
    case Kind::kEditionSwitched:
      // Only logged; the console prints nothing for an edition switch.
      KV_LOG("edition switched; install folder %s", notice.detail.c_str());
      return;
    case Kind::kGameToBring:
      say(console_text::format(_("Game to bring after the emulator: %s (%s)"),
                               notice.game.appName.c_str(), notice.game.packageName.c_str()));
      return;
    case Kind::kGameAlreadyInstalled:
      say(console_text::format(_("The game %s is installed in the emulator already."),
                               notice.game.packageName.c_str()));
      return;
    case Kind::kGameStarted:
      // Each game starts a fresh plain-line sequence and a fresh speed measurement.
      lastPlainKey_ = -1;
      downloadRate_.reset();
      say(console_text::format(_("Downloading the game %s (%s) from %s"),
                               notice.game.appName.c_str(), notice.game.packageName.c_str(),
                               notice.game.downloadUrl.c_str()));
      return;
    case Kind::kGameFailed:
      say(console_text::format(_("The game %s (%s) is not installed: %s."),
                               notice.game.appName.c_str(), notice.game.packageName.c_str(),
                               console_failure_text::gamePackageFailure(notice.detail).c_str()));
      return;
    case Kind::kGameInstalled:
      say(console_text::format(_("The game %s (%s) is installed in the emulator."),
                               notice.game.appName.c_str(), notice.game.packageName.c_str()));
      return;
    case Kind::kGameLauncher:
      say(console_text::format(_("Game launcher: %s"), notice.detail.c_str()));
      return;
    case Kind::kStartingEmulator:
      say(console_text::format(_("Starting %s"), notice.detail.c_str()));
      return;
    case Kind::kEmulatorNotStarted:
      say(console_text::format(_("The emulator could not be started (%s); see the log."),
                               notice.detail.c_str()));
      return;
  }
}

void ConsoleView::ask(const FlowQuestion& q) {
  switch (q.kind) {
    // Answered with kContinue so the run goes on; like the other answers here, it is posted rather
    // than given inside ask().
    case Question::kQuit:
      answerLater(q.id, Answer::kContinue);
      return;
    case Question::kCheckFailed:
      sayCheckFailure(q);
      // The check failure is said, then the run is ended.
      answerLater(q.id, Answer::kQuit);
      return;
    case Question::kEmulatorRunning:
      // With --kill-running the flow goes on to stop the emulator. Without it, the run ends after
      // naming what runs, or kPlayerFile when the flow gave no detail.
      if (peers_.options.killRunning) {
        answerLater(q.id, Answer::kContinue);
        return;
      }
      say(console_text::format(_("The emulator is running: %s"),
                               q.detail.empty() ? emulator_files::kPlayerFile : q.detail.c_str()));
      say(_("Close it and start the installer again, or give --kill-running to stop it."));
      answerLater(q.id, Answer::kQuit);
      return;
    case Question::kNoVirtualisation:
      // The window asks; unattended, the edition the user started stays.
      say(_(kNoVtText));
      say(_("Continuing with Korvane9."));
      answerLater(q.id, Answer::kContinue);
      return;
    case Question::kNetworkFailed:
      say(_(kNetworkText));
      answerLater(q.id, Answer::kQuit);
      return;
    case Question::kDownloadFailed:
      // Only failures a retry can help use up retries. With --retries 2, the first two such
      // failures are retried, saying 1 and then 0 retries left, and the third gives up. A failure
      // with retryHelps false gives up at once.
      if (retriesLeft_ > 0 && q.retryHelps) {
        --retriesLeft_;
        say(console_text::format(_("The download failed; trying again (%d retries left)."),
                                 retriesLeft_));
        answerLater(q.id, Answer::kRetry);
        return;
      }
      // The cause in one sentence with what to do about it, and its numbers; the run's end says
      // where the log is.
      say(console_text::format(_("The download failed: %s"),
                               console_failure_text::downloadFailure(q.failure).c_str()));
      // The failure's fields, untranslated, on their own indented line.
      say("  (" + transfer::failureFields(q.failure) + ")");
      say(_("Download the installer in a browser:"));
      say("  " + q.browserUrl);
      answerLater(q.id, Answer::kQuit);
      return;
    case Question::kSlowDisk:
      // The window's default answer is to keep waiting for the installer's own report; here the
      // wait is bounded, and then the installation is given up.
      say(_(kSlowDiskText));
      // Kept so that the timer's answer and withdraw() both refer to this question.
      slowDiskQuestion_ = q.id;
      // A timer left from an earlier slow-disk question is stopped before the new wait starts, so
      // only one wait runs.
      extraWaitTimer_.stop();
      // If withdraw() does not come within extraInstallWaitMs (600000 ms by default), the
      // installation is given up. The answer is given straight from the timer, which already fires
      // after ask() has returned.
      extraWaitTimer_.start(peers_.extraInstallWaitMs, makeFunctionRunable([this] {
                              extraWaitTimer_.stop();
                              say(_("The installer did not finish in time."));
                              flow_->answer(slowDiskQuestion_, Answer::kQuit);
                            }));
      return;
    case Question::kInstallError:
      switch (q.installError) {
        case InstallErrorKind::kIncomplete:
          say(_(kIncompleteText));
          say("  " + q.browserUrl);
          break;
        case InstallErrorKind::kPackageDamaged:
          say(_(kDamagedText));
          say("  " + q.browserUrl);
          break;
        case InstallErrorKind::kInstallerError:
          // The box's own texts are the window's, in Chinese: the console says the same in its
          // language.
          say(console_text::format(_("%s: %s"), _(kInstallErrorTitle), _(kInstallErrorText)));
          say(console_text::format(_("  The installer reported error %d."), q.box.errorCode));
          say(console_text::format(_("  Help: %s"), q.box.helpUrl.c_str()));
          break;
      }
      // Each install error is only reported and confirmed; what follows is up to the flow.
      answerLater(q.id, Answer::kConfirm);
      return;
    case Question::kUnsupportedSystem:
      say(_(k32BitText));
      answerLater(q.id, Answer::kQuit);
      return;
    case Question::kGameMissing:
      say(console_text::format(
          _("The emulator is installed and started, but %d game package(s) could not be "
            "installed."),
          static_cast<int>(q.number)));
      answerLater(q.id, Answer::kConfirm);
      return;
  }
}

void ConsoleView::sayCheckFailure(const FlowQuestion& q) {
  switch (q.check) {
    case CheckFailure::kUnusableFolder:
      say(_(kUnusableFolderText));
      say(console_text::format(_("(%s)"), q.detail.c_str()));
      return;
    case CheckFailure::kSystemFolder:
      say(_(kSystemFolderText));
      say(console_text::format(_("(%s is a system folder)"), q.detail.c_str()));
      return;
    case CheckFailure::kLicenceNotAccepted:
      say(_("The licence agreement was not accepted (--accept-license)."));
      return;
    case CheckFailure::kNoTrustedPublisher:
      say(
          _("No package can be verified: the settings name no usable trusted publisher list "
            "([package] trusted_publishers)."));
      return;
    case CheckFailure::kNoSpace:
      say(_(kNoSpaceText));
      // The free space is given in MiB as q.number carries it, next to the folder it was measured
      // in.
      say(console_text::format(_("(%lld MiB free in %s)"), q.number, q.detail.c_str()));
      return;
  }
}

void ConsoleView::withdraw(int questionId) {
  // Only a withdrawn slow-disk question needs work here: its timer is stopped so no late quit
  // answer is sent.
  if (questionId == slowDiskQuestion_) {
    slowDiskQuestion_ = 0;
    extraWaitTimer_.stop();
  }
}

// Posting through owner_ delivers the answer after the asking call has returned, and drops it with
// the view if the loop never runs it.
void ConsoleView::answerLater(int questionId, Answer answer) {
  owner_.post(
      makeFunctionRunable([this, questionId, answer] { flow_->answer(questionId, answer); }));
}

void ConsoleView::hideForShutdown() {
  // Ends an open bar line so whatever prints after shutdown starts on a fresh line.
  if (barOpen_) {
    std::fputc('\n', peers_.out);
    barOpen_ = false;
  }
  std::fflush(peers_.out);
}

void ConsoleView::onInterrupt() {
  // Armed first: from this signal on, a further SIGINT or SIGTERM ends the process at once, even
  // if the flow is slow to stop.
  exitAtOnceOnSignal();
  if (finished_) {
    // The run's outcome stands; only the wait for its log upload is cut short. The aborted
    // upload still queues its event, which the reporter sends within its own bound.
    if (uploadsAbandoned_)
      return;
    KV_LOG("interrupted while waiting for log uploads");
    say(_("Interrupted; the log upload is abandoned."));
    // Set before aborting, so waitForUploadsThenQuit() also aborts if it has not run yet.
    uploadsAbandoned_ = true;
    telemetry::abortLogUploads();
    return;
  }
  KV_LOG("interrupted");
  say(_("Interrupted."));
  // Before the end, the flow is told to stop; how the run then ends is left to the flow's call to
  // finish().
  flow_->interrupt();
}

void ConsoleView::finish(Outcome outcome) {
  // Only the first outcome counts; later calls return at once.
  if (finished_)
    return;
  finished_ = true;
  // A pending slow-disk wait must not answer once the run has ended.
  extraWaitTimer_.stop();
  const int status = exitStatusFor(outcome);
  KV_LOG("console run ends with status %d", status);
  // Any status other than kExitInstalled points the user to the log.
  if (status != kExitInstalled)
    sayWhereTheLogIs();
  // An interrupted run skips the upload wait and leaves the loop at once.
  if (outcome == Outcome::kInterrupted) {
    quitLoop();
    return;
  }
  // Posted: the model reports a failure right after the report that brought us here, and that
  // report's log upload must be on its way before the wait for uploads begins.
  owner_.post(makeFunctionRunable([this] { waitForUploadsThenQuit(); }));
}

void ConsoleView::waitForUploadsThenQuit() {
  // A signal may have come between finish() and this posted task. The uploads are then aborted
  // before the wait starts, so the wait ends quickly.
  if (uploadsAbandoned_)
    telemetry::abortLogUploads();
  // Waited for off the loop, which must stay free to hear a signal.
  class WaitTask final : public Runable {
   public:
    explicit WaitTask(ConsoleView& console) : console_(console) {}
    // Runs on the worker thread: it blocks in waitForLogUploads, then hands quitLoop back to the
    // UI thread through owner_, because the loop is quit from there.
    void run() override {
      if (!telemetry::waitForLogUploads())
        KV_LOG("log uploads did not end within %u ms; aborted", telemetry::kLogUploadWaitMs);
      console_.owner_.post(makeFunctionRunable([console = &console_] { console->quitLoop(); }));
    }
    // Aborting the uploads lets a wait blocked in run() return, so the task can end early.
    void abort() override { telemetry::abortLogUploads(); }

   private:
    ConsoleView& console_;
  };
  // If the worker cannot start, the loop quits without waiting.
  if (!uploadWait_.start(std::make_unique<WaitTask>(*this)))
    quitLoop();
}

void ConsoleView::quitLoop() {
  // Armed before the loop ends: once it has ended, no loop source would act on a signal, so a
  // signal then ends the process directly.
  exitAtOnceOnSignal();
  peers_.quit();
}

void ConsoleView::exitAtOnceOnSignal() {
  // Arms only once, so the handlers saved by the first call are the ones the destructor restores.
  if (exitAtOnceArmed_)
    return;
  exitAtOnceArmed_ = true;
  // Replaces the loop's handler (its sources stay and are removed by the destructor): after the
  // loop, or once the user asked to stop, nothing else would act on the signal.
  struct sigaction action {};
  // No flags are set, and the empty mask blocks no other signal while exitInterrupted runs.
  action.sa_handler = &exitInterrupted;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previousInt_);
  ::sigaction(SIGTERM, &action, &previousTerm_);
}

void ConsoleView::say(const std::string& text) {
  // An open bar line has no newline yet. It is ended first so the message starts on its own line
  // and the bar stays above it.
  if (barOpen_) {
    std::fputc('\n', peers_.out);
    barOpen_ = false;
  }
  std::fprintf(peers_.out, "%s\n", text.c_str());
  // Flushed each time so the text shows at once even when output goes to a pipe or file.
  std::fflush(peers_.out);
}

void ConsoleView::sayWhereTheLogIs() {
  // The folder chooseLogFolder() returns is joined directly with the file name.
  say(console_text::format(_("The log is in %s"), (chooseLogFolder() + "downloader.log").c_str()));
}

void ConsoleView::showBar(const std::string& label,
                          int percent,
                          const std::string& detail,
                          int plainKey) {
  // On a terminal, every report redraws the bar, so percent and rate stay live; plainKey is not
  // used there.
  if (terminal_) {
    bar_ = {label, percent, detail};
    drawBar();
  } else if (plainKey != lastPlainKey_) {
    lastPlainKey_ = plainKey;
    // Width 0 means plain lines are not fitted, and the bar keeps its full 30 cells.
    std::fprintf(peers_.out, "%s\n", console_progress::barLine(label, percent, detail, 0).c_str());
  }
  std::fflush(peers_.out);
}

void ConsoleView::drawBar() {
  const std::string line =
      console_progress::barLine(bar_.label, bar_.percent, bar_.detail, columns_);
  // \r returns to the line's start, and ESC [K erases anything a longer earlier line left after
  // it. barLine keeps the line under columns_ cells, so it never wraps and \r stays on it.
  std::fprintf(peers_.out, "\r%s\x1b[K", line.c_str());
  barOpen_ = true;
}

void ConsoleView::onTerminalResized() {
  // The width is updated even with no bar open, so the next bar is fitted to it.
  columns_ = terminalColumns(peers_.out);
  if (!barOpen_)
    return;
  drawBar();
  std::fflush(peers_.out);
}

std::string ConsoleView::withRate(const std::string& sizes, int64_t received, int64_t total) {
  // The remaining bytes are total minus received; rateText gives an empty text until a speed is
  // measured.
  const std::string rate =
      console_progress::rateText(downloadRate_.bytesPerSecond(), total - received);
  // Two blanks separate the sizes from the rate. barLine cuts at that separator first when space
  // is short, so on a narrow terminal the rate goes before the sizes.
  return rate.empty() ? sizes : sizes + "  " + rate;
}
