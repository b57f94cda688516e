// The install flow against a fake model and a fake view, one row per case: a script of model
// reports and user answers, then the state the flow is in, the question it asked last (with what
// it says), the last event it reported, the last step it asked of the model and the outcome.
// Both front-ends are views of this one flow, so these rows are how each of them behaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "flow/exit_status.h"
#include "flow/install_flow.h"
#include "model/ui_loop.h"

namespace {

using Failure = QXDownloaderModelObserver::InstallerFailure;

// Records each step the flow asks of it in calls, and each reported event by name in events; rows
// compare only the last entry of each. Its answers come from public fields that play() fills from
// a Row before the run.
class FakeModel final : public InstallFlowModel {
 public:
  // play() overwrites freeMB, usable and holdsEmulator from each row; any field it does not set
  // keeps this default.
  FolderFacts facts{true, false, false, 20000};
  bool verifiable = true;
  bool edition9 = true;
  bool installed = false;  // an installation found machine-wide is adopted
  // What the flow does once the install finished. Rows set kDownloadGames or one of the hand-off
  // kinds; the default starts the emulator.
  gamepkg::InstallFinishedStep finishedStep = gamepkg::InstallFinishedStep::kStartEmulator;
  // What the flow does with the service's answer; kWait unless a row or test sets another step.
  gamepkg::ServiceResultStep serviceStep = gamepkg::ServiceResultStep::kWait;
  // play() always puts one game named com.game here; the progress test sets two.
  std::vector<GamePackageInfo> gameList;
  bool emulatorStarts = true;
  // The game worker made the game's launcher (the flow only tells of it).
  bool workerMadeLauncher = false;
  bool launcherMade = false;
  bool launcherFails = false;  // the desktop folder cannot be written
  // Only its kind is set per row. lastDownloadFailure hands it to the flow, whose rows show it
  // deciding from the kind whether a retry is offered.
  transfer::FailureCause failure{transfer::FailureKind::kConnectionRefused};
  // Kept from stopRunningEmulator until Step::kEmulatorStopped calls it with true; while it is
  // held the flow stays in checking.
  std::function<void(bool)> stopDone;

  std::vector<std::string> calls;
  std::vector<std::string> events;
  QXDownloaderModelObserver* observer = nullptr;

  void setObserver(QXDownloaderModelObserver* o) override { observer = o; }
  std::string installPath() const override { return "/home/u/kvqcdrop/Korvane9/"; }
  void chooseInstallFolder(const std::string& picked) override {
    calls.push_back("chooseInstallFolder " + picked);
  }
  FolderFacts folderFacts(const std::string&) const override { return facts; }
  // False makes the start checks ask about a missing trusted publisher (row NoTrustedPublisher).
  bool canVerifyPackages() const override { return verifiable; }
  bool needsVirtualisation() const override { return edition9; }
  std::string browserDownloadUrl() const override { return "https://browser/"; }
  transfer::FailureCause lastDownloadFailure() const override { return failure; }
  // The detail the emulator-running question carries, which describe() appends to its text.
  std::string runningEmulatorProcesses() const override { return "qxplayer.exe (pid 7)"; }
  void startEnvironmentCheck() override { calls.push_back("startEnvironmentCheck"); }
  // Keeps done instead of calling it, so the script decides when the emulator has stopped.
  void stopRunningEmulator(unsigned, std::function<void(bool)> done) override {
    calls.push_back("stopRunningEmulator");
    stopDone = std::move(done);
  }
  // True sends the flow from the environment check straight to the game state
  // (AdoptedInstallationWaitsForTheService).
  bool adoptInstalledEmulator() override { return installed; }
  void requestGame() override { calls.push_back("requestGame"); }
  void startDownload() override { calls.push_back("startDownload"); }
  void startInstall() override { calls.push_back("startInstall"); }
  void reportInstallTimeout() override { calls.push_back("reportInstallTimeout"); }
  void endInstaller() override { calls.push_back("endInstaller"); }
  void markQuitWhileDownloading() override { calls.push_back("markQuitWhileDownloading"); }
  // Clearing edition9 also flips needsVirtualisation, so after the switch the flow neither waits
  // for nor asks about virtualisation.
  void switchToEdition5() override {
    calls.push_back("switchToEdition5");
    edition9 = false;
  }
  gamepkg::InstallFinishedStep installFinishedStep() const override { return finishedStep; }
  gamepkg::ServiceResultStep serviceResultStep() const override { return serviceStep; }
  std::vector<GamePackageInfo> games() const override { return gameList; }
  bool startGameWorker(gamepkg::GameInstallView&) override {
    calls.push_back("startGameWorker");
    return true;
  }
  void stopGameWorker() override { calls.push_back("stopGameWorker"); }
  // Records the launch kind as its number and the package, e.g. "startEmulator 2 com.game". An
  // empty package leaves a trailing space, as in "startEmulator 0 ". The result follows
  // emulatorStarts.
  bool startEmulator(EmulatorLaunch launch,
                     const std::string& package,
                     std::string& command) override {
    command = "qxplayer.exe";
    calls.push_back("startEmulator " + std::to_string(static_cast<int>(launch)) + " " + package);
    return emulatorStarts;
  }
  // With launcherFails set, launcherMade stays false, gameLauncher() stays empty, and the view
  // must hear of no launcher.
  void createGameLauncher() override {
    calls.push_back("createGameLauncher");
    launcherMade = !launcherFails;
  }
  // A path when this model or the game worker made the launcher, empty otherwise.
  std::string gameLauncher() const override {
    return launcherMade || workerMadeLauncher ? "/home/u/Desktop/game.desktop" : "";
  }
  void report(FlowEvent event, const std::string&, const std::string&) override {
    // map::at throws for an event with no name here, so a report the table lacks fails the test
    // instead of being recorded.
    static const std::map<FlowEvent, const char*> names = {
        {FlowEvent::kStartInstall, "downloader_start_install"},
        {FlowEvent::kStartInstallNoSpace, "downloader_start_install_fail"},
        {FlowEvent::kDownloadSuccess, "download_success"},
        {FlowEvent::kCancelNormal, "user_cancel normal"},
        {FlowEvent::kCancelDownloading, "user_cancel downloading"},
        {FlowEvent::kCancelInstalled, "user_cancel installed"},
        {FlowEvent::kCancelWin32, "user_cancel win_32"},
        {FlowEvent::kNoVtDisplay, "no_vt display"},
        {FlowEvent::kNoVtKv5, "no_vt kv5"},
        {FlowEvent::kNoVtKv9, "no_vt kv9"},
        {FlowEvent::kNoVtClose, "no_vt close"},
    };
    events.push_back(names.at(event));
  }
};

// What a question says, as the views show it.
std::string describe(const FlowQuestion& q) {
  // Turns a question into the text that rows compare as asked. The tables are indexed by enum
  // value, so their order must follow each enum's order.
  switch (q.kind) {
    case Question::kQuit: {
      static const char* modes[] = {"before download", "downloading", "installing",
                                    "installing slow", "after install"};
      return std::string("quit: ") + modes[static_cast<int>(q.quitMode)];
    }
    case Question::kCheckFailed: {
      static const char* checks[] = {"unusable folder", "system folder", "licence",
                                     "no trusted publisher", "no space"};
      return std::string("check: ") + checks[static_cast<int>(q.check)];
    }
    case Question::kEmulatorRunning:
      return "emulator running: " + q.detail;
    case Question::kNoVirtualisation:
      return "no virtualisation";
    case Question::kNetworkFailed:
      return "network failed";
    case Question::kDownloadFailed:
      // retryHelps false gives the no-retry wording that rows expect for an untrusted publisher or
      // a missing HTTP library.
      return q.retryHelps ? "download failed" : "download failed, no retry";
    case Question::kSlowDisk:
      // askedByQuit distinguishes the slow-disk question raised by a close from the one raised by
      // the timeout.
      return q.askedByQuit ? "slow disk: quit?" : "slow disk: wait";
    case Question::kInstallError: {
      static const char* kinds[] = {"damaged package", "incomplete", "installer error"};
      return std::string("install error: ") + kinds[static_cast<int>(q.installError)];
    }
    case Question::kUnsupportedSystem:
      return "32-bit system";
    case Question::kGameMissing:
      return "game missing";
  }
  // Reached only for a kind outside the switch.
  return "?";
}

// Keeps each open question by id. ask and reword both overwrite the entry and lastAsked, so a
// reworded question stays one entry, and withdraw removes it. finish counts its calls so the table
// can check that a run ends once.
class FakeView final : public InstallFlowView {
 public:
  bool licence = true;
  std::map<int, FlowQuestion> open;
  std::string lastAsked;
  std::vector<std::string> lines;
  std::vector<FlowProgress> progress;
  std::vector<std::string> launchers;
  int finishes = 0;
  Outcome outcome = Outcome::kUndecided;

  // States and notices go to lines, which no row compares.
  void showState(FlowState state) override {
    lines.push_back(std::string("state ") + flowStateName(state));
  }
  void showProgress(const FlowProgress& p) override { progress.push_back(p); }
  void tell(const FlowNotice& notice) override {
    lines.push_back("notice " + std::to_string(static_cast<int>(notice.kind)));
    // Only game-launcher notices are kept, with their path, for the told-once check.
    if (notice.kind == FlowNotice::Kind::kGameLauncher)
      launchers.push_back(notice.detail);
  }
  void ask(const FlowQuestion& q) override {
    open[q.id] = q;
    lastAsked = describe(q);
  }
  void reword(const FlowQuestion& q) override {
    open[q.id] = q;
    lastAsked = describe(q);
  }
  void withdraw(int id) override { open.erase(id); }
  bool licenceAccepted() const override { return licence; }
  void finish(Outcome o) override {
    ++finishes;
    outcome = o;
  }
};

// One input of a script. The steps up to kInterrupt are model reports and user actions sent to the
// flow; the later ones answer the question with the highest open id.
enum class Step {
  kEnvironmentOk,
  kEmulatorRuns,
  kEmulatorStopped,
  kNoNetwork,
  kVtOn,
  kVtOff,
  kUnsupportedSystem,
  kInstall,
  kClose,  // the window's close button, Alt+F4
  // A progress report of -1 percent with nothing received and no size.
  kFetching,
  kDownloaded,
  kDownloadFails,
  kInstalled,
  kInstallerTimesOut,
  kInstallerWaitFails,
  kInstallerNotStarted,
  kInstallerIncomplete,
  kInstallerErrorMessage,
  kServiceAnswers,
  kGameDone,
  kGameDoneWithFailure,
  // Calls flow_.interrupt() directly.
  kInterrupt,
  // Answers to the question asked last (still open).
  kContinue,
  kQuit,
  kRetry,
  kAlternative,
  kConfirm,
  kCloseBox,
  // "退出" on the quit question that is open, whatever it says by now.
  kStaleQuit,
};

// One case of the table. Most rows fill the set-up fields by position in this order: freeMB,
// licence, usable, verifiable, installedBefore, finishedStep, serviceStep, failure, holdsEmulator,
// edition9.
struct Row {
  const char* name;
  std::vector<Step> steps;
  FlowState state;
  const char* asked;      // what the last question asked said ("" when none was)
  const char* lastEvent;  // "" when none
  const char* lastCall;   // the last step asked of the model
  // The expected outcome, kUndecided for a run that has not ended.
  Outcome outcome = Outcome::kUndecided;
  // Set-up of the model and the view.
  double freeMB = 20000;
  bool licence = true;
  bool usable = true;
  bool verifiable = true;
  bool installedBefore = false;
  gamepkg::InstallFinishedStep finishedStep = gamepkg::InstallFinishedStep::kStartEmulator;
  gamepkg::ServiceResultStep serviceStep = gamepkg::ServiceResultStep::kWait;
  transfer::FailureKind failure = transfer::FailureKind::kConnectionRefused;
  bool holdsEmulator = false;  // the install folder holds an installation
  bool edition9 = true;
};

// Lets gtest print a failing parameter by its name instead of its bytes.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

using S = Step;
// The run up to each state.
const std::vector<Step> kReady = {S::kEnvironmentOk, S::kVtOn};
// Install comes after the virtualisation status, because an install before it only waits
// (InstallWaitsForTheVirtualisationStatus).
const std::vector<Step> kDownloading = {S::kEnvironmentOk, S::kVtOn, S::kInstall};
// The download reported done leaves the flow installing, with startInstall as its last call.
const std::vector<Step> kInstalling = {S::kEnvironmentOk, S::kVtOn, S::kInstall, S::kDownloaded};

// Both vectors are taken by value, so the shared prefixes are copied, not changed.
std::vector<Step> plus(std::vector<Step> base, std::vector<Step> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

using IFS = gamepkg::InstallFinishedStep;
using SRS = gamepkg::ServiceResultStep;

// In positional rows the values after the outcome follow Row's set-up order. For example, "20000,
// true, true, true, true" in AdoptedInstallationWaitsForTheService sets licence, usable,
// verifiable and installedBefore, while "20000, true, false" in UnusableFolder clears usable.
// Expectations hold after the last step; an empty asked means no question was ever asked.
const Row kRows[] = {
    // Start and the environment.
    {"StartChecksTheEnvironment", {}, FlowState::kChecking, "", "", "startEnvironmentCheck"},
    {"ReadyOnceTheEnvironmentIsClear", kReady, FlowState::kReady, "", "", "requestGame"},
    {"NoNetworkAsks",
     {S::kNoNetwork},
     FlowState::kChecking,
     "network failed",
     "",
     "startEnvironmentCheck"},
    {"NoNetworkRetryChecksAgain",
     {S::kNoNetwork, S::kRetry, S::kEnvironmentOk},
     FlowState::kReady,
     "network failed",
     "",
     "requestGame"},
    {"NoNetworkQuit",
     {S::kNoNetwork, S::kQuit},
     FlowState::kFinished,
     "network failed",
     "",
     "startEnvironmentCheck",
     Outcome::kNoNetwork},
    {"NoNetworkBoxClosedQuits",
     {S::kNoNetwork, S::kCloseBox},
     FlowState::kFinished,
     "network failed",
     "",
     "startEnvironmentCheck",
     Outcome::kNoNetwork},
    {"EmulatorRunningCancel",
     {S::kEmulatorRuns, S::kQuit},
     FlowState::kFinished,
     "emulator running: qxplayer.exe (pid 7)",
     "",
     "startEnvironmentCheck",
     Outcome::kEmulatorRunning},
    {"EmulatorRunningBoxClosedCancels",
     {S::kEmulatorRuns, S::kCloseBox},
     FlowState::kFinished,
     "emulator running: qxplayer.exe (pid 7)",
     "",
     "startEnvironmentCheck",
     Outcome::kEmulatorRunning},
    {"EmulatorRunningContinueWaitsForItsEnd",
     {S::kEmulatorRuns, S::kContinue},
     FlowState::kChecking,
     "emulator running: qxplayer.exe (pid 7)",
     "",
     "stopRunningEmulator"},
    // An answer to a box the check no longer needs changes nothing.
    {"NetworkAnswerAfterTheCheckPassedIsStale",
     {S::kNoNetwork, S::kEnvironmentOk, S::kQuit},
     FlowState::kReady,
     "network failed",
     "",
     "requestGame"},
    {"EmulatorAnswerAfterTheCheckPassedIsStale",
     {S::kEmulatorRuns, S::kEnvironmentOk, S::kQuit},
     FlowState::kReady,
     "emulator running: qxplayer.exe (pid 7)",
     "",
     "requestGame"},
    {"EmulatorStoppedThenReady",
     {S::kEmulatorRuns, S::kContinue, S::kEmulatorStopped},
     FlowState::kReady,
     "emulator running: qxplayer.exe (pid 7)",
     "",
     "requestGame"},
    {"AdoptedInstallationWaitsForTheService",
     {S::kEnvironmentOk},
     FlowState::kGame,
     "",
     "",
     "requestGame",
     Outcome::kUndecided,
     20000,
     true,
     true,
     true,
     true},
    {"AdoptedInstallationStartsOnTheServiceAnswer",
     {S::kEnvironmentOk, S::kServiceAnswers},
     FlowState::kFinished,
     "",
     "",
     "startEmulator 0 ",
     Outcome::kEmulatorStarted,
     20000,
     true,
     true,
     true,
     true,
     IFS::kStartEmulator,
     SRS::kGameArgument},
    // Virtualisation and the 32-bit notice.
    {"InstallWaitsForTheVirtualisationStatus",
     {S::kEnvironmentOk, S::kInstall},
     FlowState::kReady,
     "",
     "downloader_start_install",
     "requestGame"},
    {"PendingInstallStartsWhenTheStatusArrives",
     {S::kEnvironmentOk, S::kInstall, S::kVtOn},
     FlowState::kDownloading,
     "",
     "downloader_start_install",
     "startDownload"},
    {"NoVirtualisationAsks",
     {S::kEnvironmentOk, S::kVtOff},
     FlowState::kReady,
     "no virtualisation",
     "no_vt display",
     "requestGame"},
    {"NoVirtualisationContinueWithEdition9",
     {S::kEnvironmentOk, S::kVtOff, S::kContinue},
     FlowState::kReady,
     "no virtualisation",
     "no_vt kv9",
     "requestGame"},
    {"NoVirtualisationSwitchesToEdition5",
     {S::kEnvironmentOk, S::kVtOff, S::kAlternative},
     FlowState::kReady,
     "no virtualisation",
     "no_vt kv5",
     "switchToEdition5"},
    {"NoVirtualisationBoxClosedEndsTheProgram",
     {S::kEnvironmentOk, S::kVtOff, S::kCloseBox},
     FlowState::kQuitting,
     "no virtualisation",
     "no_vt close",
     "requestGame",
     Outcome::kUserClosed},
    // An edition that needs no virtualisation neither asks about it nor waits for it.
    {.name = "Edition5InstallsWithoutVirtualisation",
     .steps = {S::kEnvironmentOk, S::kInstall, S::kVtOff},
     .state = FlowState::kDownloading,
     .asked = "",
     .lastEvent = "downloader_start_install",
     .lastCall = "startDownload",
     .edition9 = false},
    {"UnsupportedSystemQuit",
     {S::kUnsupportedSystem, S::kQuit},
     FlowState::kFinished,
     "32-bit system",
     "user_cancel win_32",
     "startEnvironmentCheck",
     Outcome::kUnsupportedSystem},
    {"UnsupportedSystemOtherEditionSettlesTheStatus",
     {S::kUnsupportedSystem, S::kAlternative, S::kEnvironmentOk, S::kInstall},
     FlowState::kDownloading,
     "32-bit system",
     "downloader_start_install",
     "startDownload"},
    // The start checks.
    {"UnusableFolder", plus(kReady, {S::kInstall}), FlowState::kReady, "check: unusable folder", "",
     "requestGame", Outcome::kUndecided, 20000, true, false},
    {"UnusableFolderGivenUp", plus(kReady, {S::kInstall, S::kQuit}), FlowState::kFinished,
     "check: unusable folder", "", "requestGame", Outcome::kUnusableFolder, 20000, true, false},
    {"LicenceNotAccepted", plus(kReady, {S::kInstall}), FlowState::kReady, "check: licence",
     "downloader_start_install", "requestGame", Outcome::kUndecided, 20000, false},
    {"LicenceNotAcceptedGivenUp", plus(kReady, {S::kInstall, S::kQuit}), FlowState::kFinished,
     "check: licence", "downloader_start_install", "requestGame", Outcome::kLicenceNotAccepted,
     20000, false},
    {"NoTrustedPublisher", plus(kReady, {S::kInstall, S::kQuit}), FlowState::kFinished,
     "check: no trusted publisher", "downloader_start_install", "requestGame",
     Outcome::kNoTrustedPublisher, 20000, true, true, false},
    {"NoSpace", plus(kReady, {S::kInstall}), FlowState::kReady, "check: no space",
     "downloader_start_install_fail", "requestGame", Outcome::kUndecided, 4095},
    {"NoSpaceBoxClosedStaysReady", plus(kReady, {S::kInstall, S::kCloseBox, S::kInstall}),
     FlowState::kReady, "check: no space", "downloader_start_install_fail", "requestGame",
     Outcome::kUndecided, 4095},
    {"NoSpaceGivenUp", plus(kReady, {S::kInstall, S::kQuit}), FlowState::kFinished,
     "check: no space", "downloader_start_install_fail", "requestGame", Outcome::kNoSpace, 4095},
    {"NoSpaceCloudEditionChosenEndsTheRun", plus(kReady, {S::kInstall, S::kAlternative}),
     FlowState::kQuitting, "check: no space", "downloader_start_install_fail", "requestGame",
     Outcome::kUserClosed, 4095},
    {"ExactlyEnoughSpace", plus(kReady, {S::kInstall}), FlowState::kDownloading, "",
     "downloader_start_install", "startDownload", Outcome::kUndecided, 4096},
    {.name = "AnInstallationToOverwriteNeedsNoFreeSpace",
     .steps = plus(kReady, {S::kInstall}),
     .state = FlowState::kDownloading,
     .asked = "",
     .lastEvent = "downloader_start_install",
     .lastCall = "startDownload",
     .freeMB = 100,
     .holdsEmulator = true},
    // The download.
    {"QuitBeforeTheDownloadAsks", plus(kReady, {S::kClose}), FlowState::kReady,
     "quit: before download", "", "requestGame"},
    {"QuitBeforeTheDownload", plus(kReady, {S::kClose, S::kQuit}), FlowState::kQuitting,
     "quit: before download", "user_cancel normal", "requestGame", Outcome::kUserClosed},
    {"QuitDialogClosedKeepsTheRun", plus(kDownloading, {S::kClose, S::kCloseBox}),
     FlowState::kDownloading, "quit: downloading", "downloader_start_install", "startDownload"},
    {"QuitWhileDownloading", plus(kDownloading, {S::kClose, S::kQuit}), FlowState::kQuitting,
     "quit: downloading", "user_cancel downloading", "markQuitWhileDownloading",
     Outcome::kUserClosed},
    {"DownloadFailedAsks", plus(kDownloading, {S::kDownloadFails}), FlowState::kDownloadFailed,
     "download failed", "downloader_start_install", "startDownload"},
    {"DownloadFailedRetry", plus(kDownloading, {S::kDownloadFails, S::kRetry}),
     FlowState::kDownloading, "download failed", "downloader_start_install", "startDownload"},
    {"DownloadFailedGivenUp", plus(kDownloading, {S::kDownloadFails, S::kQuit}),
     FlowState::kFinished, "download failed", "downloader_start_install", "startDownload",
     Outcome::kDownloadFailed},
    {"DownloadErrorDialogClosedOffersTheQuitQuestion",
     plus(kDownloading, {S::kDownloadFails, S::kCloseBox}), FlowState::kDownloadFailed,
     "quit: downloading", "downloader_start_install", "startDownload"},
    {"ContinueAfterTheErrorDialogClosedDownloadsAgain",
     plus(kDownloading, {S::kDownloadFails, S::kCloseBox, S::kContinue, S::kDownloaded}),
     FlowState::kInstalling, "quit: downloading", "download_success", "startInstall"},
    {"ContinueFromTheQuitQuestionClosesTheErrorDialog",
     plus(kDownloading, {S::kDownloadFails, S::kClose, S::kContinue}), FlowState::kDownloading,
     "quit: downloading", "downloader_start_install", "startDownload"},
    {"UntrustedPackageOffersNoRetry", plus(kDownloading, {S::kDownloadFails}),
     FlowState::kDownloadFailed, "download failed, no retry", "downloader_start_install",
     "startDownload", Outcome::kUndecided, 20000, true, true, true, false, IFS::kStartEmulator,
     SRS::kWait, transfer::FailureKind::kSignatureUntrustedPublisher},
    // A package without a signature comes back the same; one that does not match its signature
    // was changed on the way, and a new download may help.
    {"UnsignedPackageOffersNoRetry", plus(kDownloading, {S::kDownloadFails, S::kRetry}),
     FlowState::kDownloadFailed, "quit: downloading", "downloader_start_install", "startDownload",
     Outcome::kUndecided, 20000, true, true, true, false, IFS::kStartEmulator, SRS::kWait,
     transfer::FailureKind::kSignatureMissing},
    {"PackageNotMatchingItsSignatureIsFetchedAgain",
     plus(kDownloading, {S::kDownloadFails, S::kRetry}), FlowState::kDownloading, "download failed",
     "downloader_start_install", "startDownload", Outcome::kUndecided, 20000, true, true, true,
     false, IFS::kStartEmulator, SRS::kWait, transfer::FailureKind::kSignatureContentChanged},
    {"NoHttpLibraryOffersNoRetryAndEndsWithItsOwnOutcome",
     plus(kDownloading, {S::kDownloadFails, S::kQuit}), FlowState::kFinished,
     "download failed, no retry", "downloader_start_install", "startDownload",
     Outcome::kNoHttpLibrary, 20000, true, true, true, false, IFS::kStartEmulator, SRS::kWait,
     transfer::FailureKind::kNoHttpLibrary},
    {"NoHttpLibraryQuitFromTheQuitQuestionEndsWithItsOwnOutcome",
     plus(kDownloading, {S::kDownloadFails, S::kCloseBox, S::kQuit}), FlowState::kFinished,
     "quit: downloading", "user_cancel downloading", "startDownload", Outcome::kNoHttpLibrary,
     20000, true, true, true, false, IFS::kStartEmulator, SRS::kWait,
     transfer::FailureKind::kNoHttpLibrary},
    // The installation.
    {"DownloadedInstalls", kInstalling, FlowState::kInstalling, "", "download_success",
     "startInstall"},
    {"QuitWhileInstallingIsRefused", plus(kInstalling, {S::kClose}), FlowState::kInstalling,
     "quit: installing", "download_success", "startInstall"},
    {"QuitDialogFromTheDownloadFollowsIntoTheInstallation",
     plus(kDownloading, {S::kClose, S::kDownloaded}), FlowState::kInstalling, "quit: installing",
     "download_success", "startInstall"},
    {"QuitAnsweredDuringTheInstallationGoesOn",
     plus(kDownloading,
          {S::kServiceAnswers, S::kClose, S::kDownloaded, S::kStaleQuit, S::kInstalled}),
     FlowState::kFinished, "quit: installing", "download_success", "startEmulator 0 ",
     Outcome::kEmulatorStarted},
    {"SlowInstallerAsks", plus(kInstalling, {S::kInstallerTimesOut}), FlowState::kInstalling,
     "slow disk: wait", "download_success", "startInstall"},
    {"InstallerWaitFailedMayStillFinish", plus(kInstalling, {S::kInstallerWaitFails}),
     FlowState::kInstalling, "slow disk: wait", "download_success", "startInstall"},
    {"SlowInstallerWaitedForFinishes",
     plus(kInstalling, {S::kServiceAnswers, S::kInstallerTimesOut, S::kContinue, S::kInstalled}),
     FlowState::kFinished, "slow disk: wait", "download_success", "startEmulator 0 ",
     Outcome::kEmulatorStarted},
    {"SlowInstallerGivenUp", plus(kInstalling, {S::kInstallerTimesOut, S::kQuit}),
     FlowState::kFinished, "slow disk: wait", "download_success", "endInstaller",
     Outcome::kInstallTimedOut},
    {"SlowInstallerSucceedsWhileItsBoxIsOpen",
     plus(kInstalling, {S::kServiceAnswers, S::kInstallerTimesOut, S::kInstalled}),
     FlowState::kFinished, "slow disk: wait", "download_success", "startEmulator 0 ",
     Outcome::kEmulatorStarted},
    {"CloseAfterTheWaitRanOutAsksAboutTheSlowDisk",
     plus(kInstalling, {S::kInstallerTimesOut, S::kCloseBox, S::kClose}), FlowState::kInstalling,
     "slow disk: quit?", "download_success", "startInstall"},
    {"DamagedPackage", plus(kInstalling, {S::kInstallerNotStarted}), FlowState::kInstallFailed,
     "install error: damaged package", "download_success", "startInstall"},
    {"DamagedPackageBoxClosedEndsTheRun",
     plus(kInstalling, {S::kInstallerNotStarted, S::kCloseBox}), FlowState::kFinished,
     "install error: damaged package", "download_success", "endInstaller",
     Outcome::kPackageDamaged},
    {"IncompleteInstallation", plus(kInstalling, {S::kInstallerIncomplete, S::kConfirm}),
     FlowState::kFinished, "install error: incomplete", "download_success", "endInstaller",
     Outcome::kInstallIncomplete},
    {"InstallerErrorBoxClosedEndsTheRun",
     plus(kInstalling, {S::kInstallerErrorMessage, S::kCloseBox, S::kInstalled}),
     FlowState::kFinished, "install error: installer error", "download_success", "endInstaller",
     Outcome::kInstallerError},
    {"InstallerErrorThenItsEndIsOneFailure",
     plus(kInstalling, {S::kInstallerErrorMessage, S::kInstallerIncomplete}),
     FlowState::kInstallFailed, "install error: installer error", "download_success",
     "startInstall"},
    {"AFailedInstallationIsNeverFinishedLater",
     plus(kInstalling, {S::kInstallerNotStarted, S::kInstalled}), FlowState::kInstallFailed,
     "install error: damaged package", "download_success", "startInstall"},
    {"CloseAfterAFailedInstallationEndsAtOnce",
     plus(kInstalling, {S::kInstallerIncomplete, S::kClose}), FlowState::kFinished,
     "install error: incomplete", "download_success", "endInstaller", Outcome::kInstallIncomplete},
    // The end and the game.
    {"InstalledStartsTheEmulator", plus(kInstalling, {S::kServiceAnswers, S::kInstalled}),
     FlowState::kFinished, "", "download_success", "startEmulator 0 ", Outcome::kEmulatorStarted},
    {"InstalledWaitsForTheServiceThenHandsOff", plus(kInstalling, {S::kInstalled}),
     FlowState::kGame, "", "download_success", "startInstall"},
    {"TheServiceAnswerBringsTheGame", plus(kInstalling, {S::kInstalled, S::kServiceAnswers}),
     FlowState::kGame, "", "download_success", "startGameWorker", Outcome::kUndecided, 20000, true,
     true, true, false, IFS::kDownloadGames},
    {"CloseDuringTheGameAsks", plus(kInstalling, {S::kServiceAnswers, S::kInstalled, S::kClose}),
     FlowState::kGame, "quit: after install", "download_success", "startGameWorker",
     Outcome::kUndecided, 20000, true, true, true, false, IFS::kDownloadGames},
    {"ContinueDuringTheGameGoesOn",
     plus(kInstalling, {S::kServiceAnswers, S::kInstalled, S::kClose, S::kContinue, S::kGameDone}),
     FlowState::kFinished, "quit: after install", "download_success", "startEmulator 2 com.game",
     Outcome::kEmulatorStarted, 20000, true, true, true, false, IFS::kDownloadGames},
    {"QuitDuringTheGameStillStartsTheEmulator",
     plus(kInstalling, {S::kServiceAnswers, S::kInstalled, S::kClose, S::kQuit}),
     FlowState::kFinished, "quit: after install", "user_cancel installed", "startEmulator 2 ",
     Outcome::kGameFailed, 20000, true, true, true, false, IFS::kDownloadGames},
    {"AMissingGameIsToldBeforeTheEnd",
     plus(kInstalling, {S::kServiceAnswers, S::kInstalled, S::kGameDoneWithFailure}),
     FlowState::kGame, "game missing", "download_success", "startEmulator 2 ", Outcome::kUndecided,
     20000, true, true, true, false, IFS::kDownloadGames},
    {"AMissingGameEndsTheRunOnceRead",
     plus(kInstalling, {S::kServiceAnswers, S::kInstalled, S::kGameDoneWithFailure, S::kConfirm}),
     FlowState::kFinished, "game missing", "download_success", "startEmulator 2 ",
     Outcome::kGameFailed, 20000, true, true, true, false, IFS::kDownloadGames},
    {"GameArgumentHandOffMakesTheLauncher", plus(kInstalling, {S::kServiceAnswers, S::kInstalled}),
     FlowState::kFinished, "", "download_success", "createGameLauncher", Outcome::kEmulatorStarted,
     20000, true, true, true, false, IFS::kGameArgumentHandOff},
    {"StartWithTheLaunchGameMakesTheLauncher",
     plus(kInstalling, {S::kServiceAnswers, S::kInstalled}), FlowState::kFinished, "",
     "download_success", "createGameLauncher", Outcome::kEmulatorStarted, 20000, true, true, true,
     false, IFS::kStartWithLaunchGame},
    {"ApkHandOffMakesTheLauncher", plus(kInstalling, {S::kServiceAnswers, S::kInstalled}),
     FlowState::kFinished, "", "download_success", "createGameLauncher", Outcome::kEmulatorStarted,
     20000, true, true, true, false, IFS::kApkArgumentHandOff},
    // Signals.
    {"InterruptWhileDownloading", plus(kDownloading, {S::kInterrupt}), FlowState::kQuitting, "",
     "user_cancel downloading", "startDownload", Outcome::kInterrupted},
    {"InterruptWhileInstalling", plus(kInstalling, {S::kInterrupt}), FlowState::kQuitting, "",
     "download_success", "endInstaller", Outcome::kInterrupted},
};

// A run of the flow against the fakes, driven by steps.
class InstallFlowRun : public testing::Test {
 protected:
  // Copies the row's set-up into the model and view before start(), since the flow reads them as
  // its checks and steps run. Every row gets one game named com.game, the package the game rows
  // expect in startEmulator.
  void play(const Row& row) {
    model_.facts.freeMB = row.freeMB;
    model_.facts.usable = row.usable;
    model_.facts.holdsEmulator = row.holdsEmulator;
    model_.edition9 = row.edition9;
    model_.verifiable = row.verifiable;
    model_.installed = row.installedBefore;
    model_.finishedStep = row.finishedStep;
    model_.serviceStep = row.serviceStep;
    model_.failure.kind = row.failure;
    model_.gameList = {GamePackageInfo{}};
    model_.gameList[0].packageName = "com.game";
    view_.licence = row.licence;
    run(row.steps);
  }

  // Starts the flow and applies each step in order.
  void run(const std::vector<Step>& steps) {
    flow_.start();
    for (Step step : steps)
      apply(step);
  }

  // The first open question of that kind in id order, or null when none is open.
  const FlowQuestion* openQuestion(Question kind) const {
    for (const auto& [id, q] : view_.open) {
      if (q.kind == kind)
        return &q;
    }
    return nullptr;
  }

  // The highest open id is taken as the question asked last. It is removed from open before
  // answer(), so a question the flow asks or rewords in reply is kept.
  void answerLast(Answer answer) {
    ASSERT_FALSE(view_.open.empty()) << "no question is open";
    const int id = view_.open.rbegin()->first;
    view_.open.erase(id);
    flow_.answer(id, answer);
  }

  void apply(Step step) {
    switch (step) {
      case S::kEnvironmentOk:
        // The environment check passing with no emulator running.
        flow_.onEmulatorRunning(false);
        return;
      case S::kEmulatorRuns:
        flow_.onEmulatorRunning(true);
        return;
      case S::kEmulatorStopped:
        // Fails unless a kContinue on the emulator question made the flow call
        // stopRunningEmulator.
        ASSERT_TRUE(model_.stopDone);
        model_.stopDone(true);
        return;
      case S::kNoNetwork:
        flow_.onNetworkFailed();
        return;
      case S::kVtOn:
        flow_.onVirtualisationStatus(true, "board", "maker");
        return;
      case S::kVtOff:
        flow_.onVirtualisationStatus(false, "board", "maker");
        return;
      case S::kUnsupportedSystem:
        flow_.onUnsupportedSystem();
        return;
      case S::kInstall:
        flow_.install();
        return;
      case S::kClose:
        flow_.requestQuit();
        return;
      case S::kFetching:
        // The first argument is the percentage, as TheProgressPageShowsFetchingFromTheClickOn's
        // expectations show.
        flow_.onDownloadProgress(-1, 0, 0);
        return;
      case S::kDownloaded:
        flow_.onDownloaded();
        return;
      case S::kDownloadFails:
        flow_.onDownloadFailed();
        return;
      case S::kInstalled:
        flow_.onInstallFinished();
        return;
      case S::kInstallerTimesOut:
        flow_.onInstallFailed(Failure::kTimedOut);
        return;
      case S::kInstallerWaitFails:
        flow_.onInstallFailed(Failure::kWaitFailed);
        return;
      case S::kInstallerNotStarted:
        flow_.onInstallFailed(Failure::kNotStarted);
        return;
      case S::kInstallerIncomplete:
        flow_.onInstallFailed(Failure::kIncomplete);
        return;
      case S::kInstallerErrorMessage:
        // The installer's error details arrive first, then its failed message; rows expect the
        // installer-error question from this pair.
        flow_.onInstallerError({"安装错误", "text", "view_help", "https://help/", 1603});
        flow_.onInstallerFailedMessage();
        return;
      case S::kServiceAnswers:
        flow_.onGamePackageResult();
        return;
      case S::kGameDone:
        flow_.onGameFlowFinished("com.game", 0);
        return;
      case S::kGameDoneWithFailure:
        flow_.onGameFlowFinished("", 1);
        return;
      case S::kInterrupt:
        flow_.interrupt();
        return;
      case S::kContinue:
        answerLast(Answer::kContinue);
        return;
      case S::kQuit:
        answerLast(Answer::kQuit);
        return;
      case S::kRetry:
        answerLast(Answer::kRetry);
        return;
      case S::kAlternative:
        answerLast(Answer::kAlternative);
        return;
      case S::kConfirm:
        answerLast(Answer::kConfirm);
        return;
      case S::kCloseBox:
        answerLast(Answer::kClose);
        return;
      case S::kStaleQuit:
        // Looks the quit question up by kind instead of taking the highest id, since a later
        // question may be newer, and answers it with quit whatever it now says.
        for (const auto& [id, q] : view_.open) {
          if (q.kind == Question::kQuit) {
            const int asked = id;
            view_.open.erase(asked);
            flow_.answer(asked, Answer::kQuit);
            return;
          }
        }
        // Reached only when no quit question is open.
        FAIL() << "no quit question is open";
    }
  }

  // Each test asserts loop_.ok() before driving the flow.
  model_testing::UiLoop loop_;
  FakeModel model_;
  FakeView view_;
  // Declared after model_ and view_, so both exist when the flow is constructed with them.
  InstallFlow flow_{model_, view_};
};

// Runs the Row test once for each entry of kRows.
class InstallFlowTableTest : public InstallFlowRun, public testing::WithParamInterface<Row> {};

TEST_P(InstallFlowTableTest, Row) {
  const Row& row = GetParam();
  ASSERT_TRUE(loop_.ok());
  play(row);
  // Names are compared as strings, so a mismatch prints readably.
  EXPECT_EQ(flowStateName(flow_.state()), std::string(flowStateName(row.state)));
  EXPECT_EQ(view_.lastAsked, row.asked);
  // Empty events or calls compare as "", matching rows that expect none.
  EXPECT_EQ(model_.events.empty() ? "" : model_.events.back(), std::string(row.lastEvent));
  EXPECT_EQ(model_.calls.empty() ? "" : model_.calls.back(), std::string(row.lastCall));
  EXPECT_EQ(outcomeName(flow_.outcome()), std::string(outcomeName(row.outcome)));
  // A run ends once, and an ended run has no question left open.
  EXPECT_EQ(view_.finishes, flow_.ended() ? 1 : 0);
  // A download that runs again leaves no download-error dialog open.
  if (flow_.state() == FlowState::kDownloading) {
    for (const auto& [id, q] : view_.open)
      EXPECT_NE(q.kind, Question::kDownloadFailed) << describe(q);
  }
  if (flow_.ended()) {
    EXPECT_TRUE(view_.open.empty());
  }
  // A launcher made for the game is told to the user, once.
  if (model_.launcherMade)
    EXPECT_EQ(view_.launchers, std::vector<std::string>{model_.gameLauncher()});
  else
    EXPECT_TRUE(view_.launchers.empty());
}

// Each row becomes a test named after its name field, so names must be unique and valid gtest
// names.
INSTANTIATE_TEST_SUITE_P(Rows,
                         InstallFlowTableTest,
                         testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(InstallFlowRun, AnOpenQuitQuestionBecomesTheSlowInstallerQuestion) {
  ASSERT_TRUE(loop_.ok());
  // A close while installing opens the quit question; the timeout then rewords that same question
  // into its slow form instead of opening a second box.
  run(plus(kInstalling, {S::kClose, S::kInstallerTimesOut}));
  const FlowQuestion* quit = openQuestion(Question::kQuit);
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(describe(*quit), "quit: installing slow");
  // Answering quit on it ends with the timed-out outcome, as giving up on the slow installer does.
  run({S::kStaleQuit});
  EXPECT_EQ(outcomeName(flow_.outcome()), std::string(outcomeName(Outcome::kInstallTimedOut)));
}

TEST_F(InstallFlowRun, TheLauncherTheGameWorkerMadeIsTold) {
  ASSERT_TRUE(loop_.ok());
  model_.finishedStep = IFS::kDownloadGames;
  // The worker made the launcher, so createGameLauncher is not needed, yet the view is told of it
  // once.
  model_.workerMadeLauncher = true;
  run(plus(kInstalling, {S::kServiceAnswers, S::kInstalled, S::kGameDone}));
  EXPECT_EQ(outcomeName(flow_.outcome()), std::string(outcomeName(Outcome::kEmulatorStarted)));
  EXPECT_EQ(view_.launchers, std::vector<std::string>{model_.gameLauncher()});
}

// The checks may report the same problem again while its question is open: one box each.
TEST_F(InstallFlowRun, ARepeatedCheckReportAsksNoSecondQuestion) {
  ASSERT_TRUE(loop_.ok());
  // Two reports of each problem must leave exactly one network question and one emulator question
  // open.
  run({S::kNoNetwork, S::kNoNetwork, S::kEmulatorRuns, S::kEmulatorRuns});
  EXPECT_EQ(view_.open.size(), 2u);
}

TEST_F(InstallFlowRun, TheProgressPageFollowsTheInstallationAndEachGame) {
  ASSERT_TRUE(loop_.ok());
  using Stage = FlowProgress::Stage;
  model_.finishedStep = IFS::kDownloadGames;
  // Two games, so the progress carries the counts 1 of 2, then 2 of 2.
  model_.gameList = {GamePackageInfo{}, GamePackageInfo{}};
  run(plus(kInstalling, {S::kServiceAnswers, S::kInstalled}));
  EXPECT_NE(
      std::find(view_.progress.begin(), view_.progress.end(), FlowProgress{Stage::kInstalled, 100}),
      view_.progress.end());
  flow_.onGamePackageStarted(model_.gameList[0]);
  // 512 of 1024 bytes shows 50 percent for game 1 of 2.
  flow_.onGameDownloadProgress(512, 1024);
  EXPECT_EQ(view_.progress.back(), (FlowProgress{Stage::kGameDownloading, 50, 512, 1024, 1, 2}));
  // Reports closer together than the page can show are dropped, the last byte never.
  const size_t shown = view_.progress.size();
  // 600 of 1024 comes too soon after 512 and is dropped.
  flow_.onGameDownloadProgress(600, 1024);
  EXPECT_EQ(view_.progress.size(), shown);
  // The last byte is always shown, and a finished game download shows 99, not 100.
  flow_.onGameDownloadProgress(1024, 1024);
  EXPECT_EQ(view_.progress.back(), (FlowProgress{Stage::kGameDownloading, 99, 1024, 1024, 1, 2}));
  flow_.onGamePackageStarted(model_.gameList[1]);
  flow_.onGameDownloadProgress(0, 2048);
  // The next game restarts at 0 percent with its own size and counts 2 of 2.
  EXPECT_EQ(view_.progress.back(), (FlowProgress{Stage::kGameDownloading, 0, 0, 2048, 2, 2}));
  run({S::kGameDone});
  ASSERT_TRUE(flow_.ended());
  const size_t atTheEnd = view_.progress.size();
  // Once the run has ended, game progress reports are ignored.
  flow_.onGameDownloadProgress(2048, 2048);
  EXPECT_EQ(view_.progress.size(), atTheEnd);
}

TEST_F(InstallFlowRun, ALauncherThatCouldNotBeMadeIsNotTold) {
  ASSERT_TRUE(loop_.ok());
  model_.finishedStep = IFS::kGameArgumentHandOff;
  model_.launcherFails = true;
  run(plus(kInstalling, {S::kServiceAnswers, S::kInstalled}));
  EXPECT_EQ(outcomeName(flow_.outcome()), std::string(outcomeName(Outcome::kEmulatorStarted)));
  // The call was made but produced no launcher, so no launcher notice may follow.
  EXPECT_EQ(model_.calls.back(), "createGameLauncher");
  EXPECT_TRUE(view_.launchers.empty());
}

TEST_F(InstallFlowRun, AnAdoptedInstallationStartsTheGameAlreadyInItAndMakesItsLauncher) {
  ASSERT_TRUE(loop_.ok());
  model_.installed = true;
  // With kStartInstalledGame, the service answer on an adopted installation starts the emulator
  // with the game and then makes its launcher.
  model_.serviceStep = SRS::kStartInstalledGame;
  model_.gameList = {GamePackageInfo{}};
  model_.gameList[0].packageName = "com.game";
  run({S::kEnvironmentOk, S::kServiceAnswers});
  EXPECT_EQ(outcomeName(flow_.outcome()), std::string(outcomeName(Outcome::kEmulatorStarted)));
  ASSERT_GE(model_.calls.size(), 2u);
  EXPECT_EQ(model_.calls[model_.calls.size() - 2], "startEmulator 2 com.game");
  EXPECT_EQ(model_.calls.back(), "createGameLauncher");
  EXPECT_EQ(view_.launchers, std::vector<std::string>{model_.gameLauncher()});
}

// Scripts tell the failures apart by these numbers, so each one stays where it is.
TEST(InstallFlowOutcomeTest, EveryOutcomeHasItsOwnExitStatus) {
  // kUndecided shares 15 with kUserClosed; every other outcome here has its own number.
  const std::pair<Outcome, int> kStatuses[] = {
      {Outcome::kEmulatorStarted, 0},     {Outcome::kLicenceNotAccepted, 3},
      {Outcome::kNoNetwork, 5},           {Outcome::kEmulatorRunning, 6},
      {Outcome::kUnusableFolder, 7},      {Outcome::kNoSpace, 8},
      {Outcome::kDownloadFailed, 9},      {Outcome::kPackageDamaged, 10},
      {Outcome::kInstallerError, 11},     {Outcome::kInstallTimedOut, 12},
      {Outcome::kUnsupportedSystem, 13},  {Outcome::kInterrupted, 14},
      {Outcome::kUserClosed, 15},         {Outcome::kUndecided, 15},
      {Outcome::kInstallIncomplete, 16},  {Outcome::kEmulatorNotStarted, 17},
      {Outcome::kNoTrustedPublisher, 19}, {Outcome::kGameFailed, 20},
      {Outcome::kNoHttpLibrary, 21},
  };
  for (const auto& [outcome, status] : kStatuses)
    EXPECT_EQ(exitStatusFor(outcome), status) << outcomeName(outcome);
  // Walks every enum value from kEmulatorStarted to kNoHttpLibrary and fails on a repeated status.
  // kUndecided must lie outside that range, since it shares 15 with kUserClosed and would be
  // flagged.
  std::map<int, Outcome> seen;
  for (int i = static_cast<int>(Outcome::kEmulatorStarted);
       i <= static_cast<int>(Outcome::kNoHttpLibrary); ++i) {
    const Outcome outcome = static_cast<Outcome>(i);
    const auto [at, fresh] = seen.emplace(exitStatusFor(outcome), outcome);
    EXPECT_TRUE(fresh) << outcomeName(outcome) << " shares its status with "
                       << outcomeName(at->second);
  }
}

TEST(InstallFlowProgressTest, TheProgressPageShowsFetchingFromTheClickOn) {
  model_testing::UiLoop loop;
  FakeModel model;
  FakeView view;
  // Its own loop, model and view, with the model's defaults: one install that passes every start
  // check.
  InstallFlow flow(model, view);
  flow.start();
  flow.onEmulatorRunning(false);
  flow.onVirtualisationStatus(true, "", "");
  flow.install();
  ASSERT_FALSE(view.progress.empty());
  EXPECT_EQ(view.progress.back().stage, FlowProgress::Stage::kFetching);
  // Nothing received yet (or no size yet) keeps the fetching page; the first byte leaves it.
  flow.onDownloadProgress(0, 0, 2048);
  flow.onDownloadProgress(0, 1024, 0);
  EXPECT_EQ(view.progress.back().stage, FlowProgress::Stage::kFetching);
  // One received byte with a known size switches to the downloading stage at 0 percent.
  flow.onDownloadProgress(0, 1, 2048);
  EXPECT_EQ(view.progress.back(), (FlowProgress{FlowProgress::Stage::kDownloading, 0, 1, 2048}));
  flow.onDownloadProgress(50, 1024, 2048);
  EXPECT_EQ(view.progress.back(),
            (FlowProgress{FlowProgress::Stage::kDownloading, 50, 1024, 2048}));
  // A download report after the download ended changes nothing.
  flow.onDownloaded();
  const size_t shown = view.progress.size();
  flow.onDownloadProgress(60, 1500, 2048);
  EXPECT_EQ(view.progress.size(), shown);
}

}  // namespace
