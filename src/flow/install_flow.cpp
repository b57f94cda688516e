/*
 * Runs an installation as a state machine over FlowState. The model reports the environment check,
 * download, installer and game events to the flow as its observer. The flow moves the state, sends
 * progress and notices to the view, and asks questions whose answers come back through answer;
 * each open question stays in open_ under its id until it is answered, withdrawn or the run
 * finishes. start must be called first: it registers the observer and starts the check. Three
 * timers drive installation and game progress and bound the wait for the service; finish stops
 * them, withdraws every open question and hands the outcome to the view.
 */
#include "flow/install_flow.h"

#include <utility>
#include <vector>

#include "flow/progress_text.h"
#include "log/log.h"
#include "transfer/function_runable.h"

namespace {

bool retryCanHelp(const transfer::FailureCause& cause) {
  // A package without a signature, or signed by someone not trusted, comes back the same; a
  // missing HTTP library stays missing while the installer runs.
  return cause.kind != transfer::FailureKind::kSignatureMissing &&
         cause.kind != transfer::FailureKind::kSignatureUntrustedPublisher &&
         cause.kind != transfer::FailureKind::kNoHttpLibrary;
}

// A run that gives up after a failed download: a computer without HTTP libraries has its own
// status, since installing a package is what helps there.
Outcome downloadFailedOutcome(const transfer::FailureCause& cause) {
  // Example: a cause of kind kNoHttpLibrary gives kNoHttpLibrary; any other kind gives
  // kDownloadFailed.
  return cause.kind == transfer::FailureKind::kNoHttpLibrary ? Outcome::kNoHttpLibrary
                                                             : Outcome::kDownloadFailed;
}

// Both folder failures map to kUnusableFolder, and the return after the switch covers a value
// outside the enum.
Outcome checkOutcome(CheckFailure check) {
  switch (check) {
    case CheckFailure::kUnusableFolder:
    case CheckFailure::kSystemFolder:
      return Outcome::kUnusableFolder;
    case CheckFailure::kLicenceNotAccepted:
      return Outcome::kLicenceNotAccepted;
    case CheckFailure::kNoTrustedPublisher:
      return Outcome::kNoTrustedPublisher;
    case CheckFailure::kNoSpace:
      return Outcome::kNoSpace;
  }
  return Outcome::kUnusableFolder;
}

}  // namespace

InstallFlow::InstallFlow(InstallFlowModel& model, InstallFlowView& view, Settings settings)
    : model_(model), view_(view), settings_(settings) {}

// Stops the three timers, whose callbacks capture this, and detaches from the model before the
// flow goes away.
InstallFlow::~InstallFlow() {
  owner_.cancel();
  installTimer_.stop();
  gameInstallTimer_.stop();
  gameAnswerTimer_.stop();
  model_.setObserver(nullptr);
}

// ---- questions ----

FlowQuestion InstallFlow::question(Question kind) {
  // Fills in the kind, the current state and the current quit mode; only ask gives the question
  // its id.
  FlowQuestion q;
  q.kind = kind;
  q.askedIn = state_;
  q.quitMode = quitMode();
  return q;
}

int InstallFlow::ask(FlowQuestion q) {
  // Ids start at 1 and grow with each question, so no id is reused within one flow. askedIn is
  // stamped again with the state at the moment of asking. A copy is kept in open_ for answer and
  // rewordQuit.
  q.id = ++lastQuestionId_;
  q.askedIn = state_;
  open_[q.id] = q;
  KV_LOG("ask question %d (kind %d) in state %s", q.id, static_cast<int>(q.kind),
         flowStateName(state_));
  view_.ask(q);
  return q.id;
}

bool InstallFlow::isOpen(Question kind) const {
  for (const auto& [id, q] : open_) {
    if (q.kind == kind)
      return true;
  }
  return false;
}

// The ids are collected first because erasing from open_ while iterating over it would break the
// loop.
void InstallFlow::withdrawAll(Question kind) {
  std::vector<int> ids;
  for (const auto& [id, q] : open_) {
    if (q.kind == kind)
      ids.push_back(id);
  }
  for (int id : ids) {
    open_.erase(id);
    view_.withdraw(id);
  }
}

// Example: kInstalling after an installer timeout gives kInstallingSlow. kChecking, kReady,
// kInstallFailed and both end states give kBeforeDownload.
QuitMode InstallFlow::quitMode() const {
  switch (state_) {
    case FlowState::kDownloading:
    case FlowState::kDownloadFailed:
      return QuitMode::kDownloading;
    case FlowState::kInstalling:
      return installerTimedOut_ ? QuitMode::kInstallingSlow : QuitMode::kInstalling;
    case FlowState::kGame:
      return QuitMode::kAfterInstall;
    default:
      return QuitMode::kBeforeDownload;
  }
}

void InstallFlow::setState(FlowState state) {
  // Setting the same state again neither repeats showState nor rewords the quit question.
  if (state_ == state)
    return;
  KV_LOG("install flow: %s -> %s", flowStateName(state_), flowStateName(state));
  state_ = state;
  view_.showState(state);
  rewordQuit();
}

void InstallFlow::rewordQuit() {
  // An open quit question says what quitting means now.
  for (auto& [id, q] : open_) {
    // The stored copy is updated in place so that it matches what the view now shows; questions
    // already in the current mode are left alone.
    if (q.kind == Question::kQuit && q.quitMode != quitMode()) {
      q.quitMode = quitMode();
      view_.reword(q);
    }
  }
}

void InstallFlow::askQuit() {
  // Only one quit question is open at a time: an older one is withdrawn before the new one is
  // asked.
  withdrawAll(Question::kQuit);
  FlowQuestion q = question(Question::kQuit);
  q.browserUrl = model_.browserDownloadUrl();
  ask(q);
}

void InstallFlow::askCheck(CheckFailure check, long long number) {
  // The install path goes in detail; for kNoSpace, number is the free space.
  FlowQuestion q = question(Question::kCheckFailed);
  q.check = check;
  q.detail = model_.installPath();
  q.number = number;
  ask(q);
}

// ---- start and the environment ----

void InstallFlow::start() {
  // A second start, or one after the run has ended, does nothing.
  if (started_ || ended())
    return;
  started_ = true;
  // The flow becomes the observer before the check starts, so the check's results reach it.
  model_.setObserver(this);
  view_.tell({FlowNotice::Kind::kInstallFolder, model_.installPath()});
  view_.showState(state_);
  model_.startEnvironmentCheck();
}

void InstallFlow::onNetworkFailed() {
  // Asked only during the check, and only while no network question is open.
  if (state_ != FlowState::kChecking || isOpen(Question::kNetworkFailed))
    return;
  ask(question(Question::kNetworkFailed));
}

void InstallFlow::onEmulatorRunning(bool running) {
  if (state_ != FlowState::kChecking)
    return;
  // With no running emulator the check is over and the run moves on at once.
  if (!running) {
    environmentReady();
    return;
  }
  if (isOpen(Question::kEmulatorRunning))
    return;
  FlowQuestion q = question(Question::kEmulatorRunning);
  q.detail = model_.runningEmulatorProcesses();
  ask(q);
}

void InstallFlow::stopEmulatorThenGoOn() {
  // A stop request while another is pending is ignored. The callback moves on whether or not the
  // emulator ended, and tells the view when the stop was slow.
  if (stoppingEmulator_)
    return;
  stoppingEmulator_ = true;
  view_.tell({FlowNotice::Kind::kStoppingEmulator, model_.runningEmulatorProcesses()});
  model_.stopRunningEmulator(settings_.emulatorStopWaitMs, [this](bool ended) {
    stoppingEmulator_ = false;
    if (!ended)
      view_.tell({FlowNotice::Kind::kEmulatorStopSlow});
    environmentReady();
  });
}

void InstallFlow::environmentReady() {
  if (state_ != FlowState::kChecking)
    return;
  // adoptInstalledEmulator decides whether an installed emulator is used as it is; the game
  // request is then sent once.
  const bool adopted = model_.adoptInstalledEmulator();
  // Once per run: a second answer would add the game twice.
  if (serviceAnswer_ == ServiceAnswer::kNotAsked) {
    serviceAnswer_ = ServiceAnswer::kPending;
    model_.requestGame();
  }
  if (!adopted) {
    setState(FlowState::kReady);
    return;
  }
  // An installed emulator: the service's answer decides what follows.
  gameStep_ = GameStep::kWaitingAdopted;
  setState(FlowState::kGame);
  view_.showProgress({FlowProgress::Stage::kWaitingForGame});
  if (serviceAnswer_ == ServiceAnswer::kAnswered)
    onServiceAnswerWhileInstalled();
}

void InstallFlow::onAlreadyInstalled() {
  if (state_ == FlowState::kGame)
    view_.tell({FlowNotice::Kind::kAlreadyInstalled, model_.installPath()});
}

void InstallFlow::onVirtualisationStatus(bool on,
                                         const std::string& product,
                                         const std::string& maker) {
  KV_LOG("vt open status %d", on ? 1 : 0);
  // Only edition 9 needs virtualisation; for the others there is nothing to ask, and a start
  // waiting for the answer must not wait for ever.
  if (on || !model_.needsVirtualisation()) {
    vtResolved();
    return;
  }
  // Once the answer is settled, or while the question is open, a later report changes nothing.
  if (vtKnown_ || isOpen(Question::kNoVirtualisation))
    return;
  FlowQuestion q = question(Question::kNoVirtualisation);
  q.detail = maker;
  q.detail2 = product;
  ask(q);
  model_.report(FlowEvent::kNoVtDisplay, maker, product);
}

void InstallFlow::vtResolved() {
  vtKnown_ = true;
  // vtKnown_ is set first, so the install called here does not wait for the answer again.
  if (installWaitsForVt_) {
    installWaitsForVt_ = false;
    // The checks run again: the licence may have been unticked meanwhile.
    install();
  }
}

void InstallFlow::switchToEdition5() {
  model_.switchToEdition5();
  view_.tell({FlowNotice::Kind::kEditionSwitched, model_.installPath()});
}

void InstallFlow::onUnsupportedSystem() {
  if (ended() || isOpen(Question::kUnsupportedSystem))
    return;
  ask(question(Question::kUnsupportedSystem));
}

// ---- install ----

void InstallFlow::useFolder(const std::string& picked) {
  if (ended())
    return;
  // A system folder is refused before the model sees it, and the check question carries the picked
  // path.
  if (model_.folderFacts(picked).systemFolder) {
    FlowQuestion q = question(Question::kCheckFailed);
    q.check = CheckFailure::kSystemFolder;
    q.detail = picked;
    ask(q);
    return;
  }
  model_.chooseInstallFolder(picked);
}

void InstallFlow::install() {
  // The checks run in this order: usable folder, system folder, licence, trusted publisher, free
  // space, virtualisation. The first one that fails asks its question and stops the install.
  if (state_ != FlowState::kReady)
    return;
  const std::string folder = model_.installPath();
  const FolderFacts facts = model_.folderFacts(folder);
  if (!facts.usable) {
    askCheck(CheckFailure::kUnusableFolder);
    return;
  }
  if (facts.systemFolder) {
    askCheck(CheckFailure::kSystemFolder);
    return;
  }
  // Reported before the licence check, so an attempt stopped by a later check is still counted.
  model_.report(FlowEvent::kStartInstall);
  if (!view_.licenceAccepted()) {
    askCheck(CheckFailure::kLicenceNotAccepted);
    return;
  }
  if (!model_.canVerifyPackages()) {
    askCheck(CheckFailure::kNoTrustedPublisher);
    return;
  }
  // An installation being overwritten needs no new space.
  if (!facts.holdsEmulator && facts.freeMB < kRequiredFreeMB) {
    askCheck(CheckFailure::kNoSpace, static_cast<long long>(facts.freeMB));
    model_.report(FlowEvent::kStartInstallNoSpace);
    return;
  }
  if (!vtKnown_) {
    // The install resumes from vtResolved once the virtualisation answer is known.
    installWaitsForVt_ = true;
    return;
  }
  view_.tell({FlowNotice::Kind::kInstallingInto, folder});
  beginDownload();
}

void InstallFlow::beginDownload() {
  // A retry chosen elsewhere (the quit question's "继续下载") leaves no error dialog behind.
  withdrawAll(Question::kDownloadFailed);
  setState(FlowState::kDownloading);
  view_.showProgress({FlowProgress::Stage::kFetching});
  model_.startDownload();
}

void InstallFlow::onDownloadProgress(int percent, int received, int total) {
  if (state_ != FlowState::kDownloading)
    return;
  // A percent of -1 falls back to the fetching stage; updates without a received or total size are
  // dropped.
  if (percent == -1) {
    view_.showProgress({FlowProgress::Stage::kFetching});
    return;
  }
  if (received == 0 || total == 0)
    return;
  FlowProgress progress{FlowProgress::Stage::kDownloading, percent, received, total};
  view_.showProgress(progress);
}

void InstallFlow::onDownloadFailed() {
  if (state_ != FlowState::kDownloading)
    return;
  setState(FlowState::kDownloadFailed);
  // The question carries the failure cause and whether a retry can help, so the answer handler can
  // refuse a useless retry.
  FlowQuestion q = question(Question::kDownloadFailed);
  q.failure = model_.lastDownloadFailure();
  q.retryHelps = retryCanHelp(q.failure);
  q.browserUrl = model_.browserDownloadUrl();
  ask(q);
}

void InstallFlow::onDownloaded() {
  if (state_ != FlowState::kDownloading)
    return;
  model_.report(FlowEvent::kDownloadSuccess);
  // Set before the installer starts, so finish knows there is an installer that may need ending.
  installStarted_ = true;
  model_.startInstall();
  setState(FlowState::kInstalling);
  installPercent_ = progress_text::kInstallStartPercent;
  view_.showProgress({FlowProgress::Stage::kInstalling, installPercent_});
  installTimer_.stop();
  // The timer is stopped first and then started with the install tick period; each tick shows the
  // percent that progress_text derives from installPercent_.
  installTimer_.start(settings_.installTickMs,
                      makeFunctionRunable([this] { installProgressTick(); }));
}

void InstallFlow::installProgressTick() {
  const int shown = progress_text::installProgressTick(installPercent_);
  view_.showProgress({FlowProgress::Stage::kInstalling, shown});
}

void InstallFlow::onInstallFailed(InstallerFailure failure) {
  if (state_ != FlowState::kInstalling)
    return;
  // A timeout or a failed wait keeps the state at kInstalling. The quit question is reworded to
  // the slow mode, and a single slow-disk question lets the user wait or give up.
  if (failure == InstallerFailure::kTimedOut || failure == InstallerFailure::kWaitFailed) {
    // The installer may still finish: the user chooses between waiting and giving up.
    installerTimedOut_ = true;
    rewordQuit();
    if (!isOpen(Question::kSlowDisk))
      ask(question(Question::kSlowDisk));
    return;
  }
  installTimer_.stop();
  // kNotStarted means the package could not be started, which becomes kPackageDamaged; any other
  // failure becomes kInstallIncomplete.
  installFailure_ = failure == InstallerFailure::kNotStarted ? Outcome::kPackageDamaged
                                                             : Outcome::kInstallIncomplete;
  withdrawAll(Question::kSlowDisk);
  setState(FlowState::kInstallFailed);
  FlowQuestion q = question(Question::kInstallError);
  q.installError = failure == InstallerFailure::kNotStarted ? InstallErrorKind::kPackageDamaged
                                                            : InstallErrorKind::kIncomplete;
  q.browserUrl = model_.browserDownloadUrl();
  ask(q);
}

void InstallFlow::onInstallerError(const InstallErrorBox& box) {
  // Only the first installer error is shown: while its question is open, a further box is ignored.
  if (ended() || isOpen(Question::kInstallError))
    return;
  installTimer_.stop();
  installFailure_ = Outcome::kInstallerError;
  withdrawAll(Question::kSlowDisk);
  setState(FlowState::kInstallFailed);
  FlowQuestion q = question(Question::kInstallError);
  q.installError = InstallErrorKind::kInstallerError;
  q.box = box;
  q.number = box.errorCode;
  ask(q);
}

void InstallFlow::onInstallerFailedMessage() {
  if (ended())
    return;
  installTimer_.stop();
  // A failure already recorded, such as a damaged package, is kept; no question is asked here.
  if (installFailure_ == Outcome::kUndecided)
    installFailure_ = Outcome::kInstallerError;
  setState(FlowState::kInstallFailed);
}

void InstallFlow::onInstallFinished() {
  if (state_ != FlowState::kInstalling)
    return;
  installTimer_.stop();
  // The installer has finished, so neither the timeout nor the slow-disk question applies any
  // more.
  installerTimedOut_ = false;
  withdrawAll(Question::kSlowDisk);
  view_.showProgress({FlowProgress::Stage::kInstalled, 100});
  view_.tell({FlowNotice::Kind::kInstalled, model_.installPath()});
  // The service's answer decides whether a game follows: an installer quicker than the service
  // must not make the run forget the game it names. The wait is bounded.
  if (serviceAnswer_ == ServiceAnswer::kPending) {
    KV_LOG("installed; waiting for the download-URL service's answer");
    gameStep_ = GameStep::kWaitingAfterInstall;
    setState(FlowState::kGame);
    view_.showProgress({FlowProgress::Stage::kWaitingForGame});
    gameAnswerTimer_.stop();
    // The callback checks gameStep_, so it does nothing if the answer came first and the flow has
    // already moved on. Example: with gameAnswerWaitMs at 5000 and no answer, handOffAfterInstall
    // runs about 5 seconds later without the game.
    gameAnswerTimer_.start(settings_.gameAnswerWaitMs, makeFunctionRunable([this] {
                             gameAnswerTimer_.stop();
                             if (gameStep_ != GameStep::kWaitingAfterInstall)
                               return;
                             KV_LOG("no answer of the download-URL service within %u ms",
                                    settings_.gameAnswerWaitMs);
                             gameStep_ = GameStep::kNone;
                             handOffAfterInstall();
                           }));
    return;
  }
  handOffAfterInstall();
}

// ---- the game and the end ----

void InstallFlow::onGamePackageResult() {
  // Recorded first, so an environmentReady that comes later takes the adopted path straight away.
  serviceAnswer_ = ServiceAnswer::kAnswered;
  if (ended())
    return;
  if (gameStep_ == GameStep::kWaitingAfterInstall) {
    gameAnswerTimer_.stop();
    gameStep_ = GameStep::kNone;
    handOffAfterInstall();
    return;
  }
  if (gameStep_ == GameStep::kWaitingAdopted) {
    onServiceAnswerWhileInstalled();
    return;
  }
  // Before the installation ends, the view only hears of the last game named.
  const std::vector<GamePackageInfo> games = model_.games();
  if (!games.empty())
    view_.tell({FlowNotice::Kind::kGameToBring, {}, 0, games.back()});
}

void InstallFlow::onServiceAnswerWhileInstalled() {
  gameStep_ = GameStep::kNone;
  switch (model_.serviceResultStep()) {
    case gamepkg::ServiceResultStep::kWait:
      handOffAfterInstall();
      return;
    case gamepkg::ServiceResultStep::kStartInstalledGame: {
      // This step reads the first game, so it relies on games() holding at least one entry.
      const GamePackageInfo first = model_.games().front();
      view_.tell({FlowNotice::Kind::kGameAlreadyInstalled, {}, 0, first});
      startEmulatorAndFinish(EmulatorLaunch::kWithPackage, first.packageName, true);
      return;
    }
    case gamepkg::ServiceResultStep::kDownloadGames:
      startGameWorker();
      return;
    case gamepkg::ServiceResultStep::kGameArgument:
      startEmulatorAndFinish(EmulatorLaunch::kWithLaunchGame, {}, false);
      return;
  }
}

void InstallFlow::handOffAfterInstall() {
  // From the end of the installation, or from the game step once the service's answer came.
  if ((state_ != FlowState::kInstalling && state_ != FlowState::kGame) ||
      gameStep_ != GameStep::kNone)
    return;
  // Every step except kDownloadGames ends the run here; only kStartEmulator starts the emulator
  // without creating a game launcher.
  switch (model_.installFinishedStep()) {
    case gamepkg::InstallFinishedStep::kGameArgumentHandOff:
    case gamepkg::InstallFinishedStep::kStartWithLaunchGame:
      startEmulatorAndFinish(EmulatorLaunch::kWithLaunchGame, {}, true);
      return;
    case gamepkg::InstallFinishedStep::kDownloadGames:
      startGameWorker();
      return;
    case gamepkg::InstallFinishedStep::kApkArgumentHandOff:
      startEmulatorAndFinish(EmulatorLaunch::kApkHandOff, {}, true);
      return;
    case gamepkg::InstallFinishedStep::kStartEmulator:
      startEmulatorAndFinish(EmulatorLaunch::kWithLaunchGame, {}, false);
      return;
  }
}

void InstallFlow::startGameWorker() {
  // A second call while the worker runs does nothing.
  if (gameStep_ == GameStep::kWorking)
    return;
  gameStep_ = GameStep::kWorking;
  setState(FlowState::kGame);
  // Progress starts at package 1 of the number of games.
  view_.showProgress(
      {FlowProgress::Stage::kGameDownloading, 0, 0, 0, 1, static_cast<int>(model_.games().size())});
  // If the worker cannot start, the flow ends as if every game failed. Example: with 3 games, if
  // the emulator starts, the missing-game question reports 3.
  if (!model_.startGameWorker(*this))
    onGameFlowFinished("", static_cast<int>(model_.games().size()));
}

void InstallFlow::onGamePackageStarted(const GamePackageInfo& entry) {
  // Packages are numbered 1, 2 and so on in the order they start, and each one gets a fresh
  // throttle.
  ++packageCounter_;
  gameProgressThrottle_ = gamepkg::GameProgressThrottle();
  view_.tell({FlowNotice::Kind::kGameStarted, {}, packageCounter_, entry});
}

void InstallFlow::onGameDownloadProgress(uint64_t received, uint64_t total) {
  // Updates that the throttle rejects do not reach the view.
  if (ended() || !gameProgressThrottle_.pass(received, total))
    return;
  const int percent = gamepkg::gameDownloadPercent(received, total);
  KV_LOG("download apk progress: %d", percent);
  view_.showProgress({FlowProgress::Stage::kGameDownloading, percent,
                      static_cast<int64_t>(received), static_cast<int64_t>(total), packageCounter_,
                      static_cast<int>(model_.games().size())});
}

void InstallFlow::onGamePackageFailed(const GamePackageInfo& entry, const std::string& reason) {
  KV_LOG("game %s failed: %s", entry.appName.c_str(), reason.c_str());
  view_.tell({FlowNotice::Kind::kGameFailed, reason, 0, entry});
}

void InstallFlow::onGameInstallStarted() {
  if (ended())
    return;
  // Each game install restarts the step counter; the tick timer stops itself once the steps are
  // finished.
  gameInstallSteps_ = gamepkg::GameInstallSteps();
  view_.showProgress({FlowProgress::Stage::kGameInstalling, gameInstallSteps_.value()});
  gameInstallTimer_.stop();
  gameInstallTimer_.start(settings_.gameInstallTickMs, makeFunctionRunable([this] {
                            const int value = gameInstallSteps_.tick();
                            view_.showProgress({FlowProgress::Stage::kGameInstalling, value});
                            if (gameInstallSteps_.finished())
                              gameInstallTimer_.stop();
                          }));
}

void InstallFlow::onGameInstalled(const GamePackageInfo& entry) {
  view_.tell({FlowNotice::Kind::kGameInstalled, {}, 0, entry});
}

void InstallFlow::onGameFlowFinished(const std::string& lastPackage, int failures) {
  // The tick timer stops first, even when the report is ignored; a report outside kWorking, such
  // as a second one, changes nothing.
  gameInstallTimer_.stop();
  if (ended() || gameStep_ != GameStep::kWorking)
    return;
  gameStep_ = GameStep::kNone;
  const std::string launcher = model_.gameLauncher();
  if (!launcher.empty())
    view_.tell({FlowNotice::Kind::kGameLauncher, launcher});
  if (!startEmulator(EmulatorLaunch::kWithPackage, lastPackage)) {
    finish(Outcome::kEmulatorNotStarted);
    return;
  }
  // With failures the emulator already runs, but the run waits on the missing-game question, whose
  // answer ends it with kGameFailed.
  if (failures == 0) {
    finish(Outcome::kEmulatorStarted);
    return;
  }
  // The emulator runs already; the run stays until the user has read why a game is missing.
  FlowQuestion q = question(Question::kGameMissing);
  q.number = failures;
  ask(q);
}

bool InstallFlow::startEmulator(EmulatorLaunch launch, const std::string& package) {
  std::string command;
  // The model fills in command, and the view is told it whether or not the start succeeded.
  const bool started = model_.startEmulator(launch, package, command);
  view_.tell({started ? FlowNotice::Kind::kStartingEmulator : FlowNotice::Kind::kEmulatorNotStarted,
              command});
  return started;
}

void InstallFlow::startEmulatorAndFinish(EmulatorLaunch launch,
                                         const std::string& package,
                                         bool makeLauncher) {
  const bool started = startEmulator(launch, package);
  // The launcher is made even when the emulator failed to start; only the start decides the
  // outcome.
  if (makeLauncher) {
    model_.createGameLauncher();
    const std::string launcher = model_.gameLauncher();
    if (!launcher.empty())
      view_.tell({FlowNotice::Kind::kGameLauncher, launcher});
  }
  finish(started ? Outcome::kEmulatorStarted : Outcome::kEmulatorNotStarted);
}

// ---- quitting ----

void InstallFlow::requestQuit() {
  // A quit request asks first. During a slow installation the slow-disk question stands in, marked
  // as asked by quit. After a failed install the run ends at once with the recorded failure, and
  // once the run has ended nothing happens.
  switch (state_) {
    case FlowState::kInstalling:
      if (installerTimedOut_) {
        if (!isOpen(Question::kSlowDisk)) {
          FlowQuestion q = question(Question::kSlowDisk);
          q.askedByQuit = true;
          ask(q);
        }
        return;
      }
      askQuit();
      return;
    case FlowState::kInstallFailed:
      // Nothing is left to ask: the run ends as its failure did.
      finish(installFailure_);
      return;
    case FlowState::kFinished:
    case FlowState::kQuitting:
      return;
    default:
      askQuit();
      return;
  }
}

// Carries out a confirmed quit according to the state the run is in.
void InstallFlow::quitByUser() {
  switch (state_) {
    case FlowState::kChecking:
    case FlowState::kReady:
      model_.report(FlowEvent::kCancelNormal);
      finish(Outcome::kUserClosed);
      return;
    case FlowState::kDownloading:
      model_.report(FlowEvent::kCancelDownloading);
      model_.markQuitWhileDownloading();
      finish(Outcome::kUserClosed);
      return;
    case FlowState::kDownloadFailed:
      model_.report(FlowEvent::kCancelDownloading);
      finish(downloadFailedOutcome(model_.lastDownloadFailure()));
      return;
    case FlowState::kInstalling:
      // Before a timeout the installer is not abandoned: the answer is logged and the run goes on.
      if (!installerTimedOut_) {
        KV_LOG("quit answered while installing: the installation goes on");
        return;
      }
      model_.reportInstallTimeout();
      finish(Outcome::kInstallTimedOut);
      return;
    case FlowState::kGame: {
      // The emulator is installed: it still starts, without the game.
      model_.report(FlowEvent::kCancelInstalled);
      // The game work stops and the emulator starts without a package; kGameFailed records that
      // the game did not come.
      gameAnswerTimer_.stop();
      gameInstallTimer_.stop();
      model_.stopGameWorker();
      gameStep_ = GameStep::kNone;
      const bool started = startEmulator(EmulatorLaunch::kWithPackage, {});
      finish(started ? Outcome::kGameFailed : Outcome::kEmulatorNotStarted);
      return;
    }
    case FlowState::kInstallFailed:
      finish(installFailure_);
      return;
    case FlowState::kFinished:
    case FlowState::kQuitting:
      return;
  }
}

void InstallFlow::interrupt() {
  if (ended())
    return;
  KV_LOG("interrupted in state %s", flowStateName(state_));
  // A signal must end the run promptly whatever the hosts do: the download left is said by its
  // event alone, without the exit report's log upload.
  if (state_ == FlowState::kDownloading)
    model_.report(FlowEvent::kCancelDownloading);
  finish(Outcome::kInterrupted);
}

void InstallFlow::answer(int questionId, Answer given) {
  // An answer to a question that is no longer open, for example one withdrawn by finish, is logged
  // and ignored.
  const auto found = open_.find(questionId);
  if (found == open_.end()) {
    KV_LOG("answer to question %d, which is no longer open", questionId);
    return;
  }
  const FlowQuestion q = found->second;
  // The question leaves open_ before the ended check, so a late answer still clears it.
  open_.erase(found);
  // kClose is replaced by closeAnswer for the question's kind.
  Answer a = given == Answer::kClose ? closeAnswer(q.kind) : given;
  KV_LOG("answer %d to question %d (kind %d) in state %s", static_cast<int>(a), questionId,
         static_cast<int>(q.kind), flowStateName(state_));
  if (ended())
    return;
  switch (q.kind) {
    case Question::kQuit:
      if (a == Answer::kQuit)
        quitByUser();
      else if (state_ == FlowState::kDownloadFailed)
        beginDownload();  // "继续下载" after a failed download is the retry
      return;
    case Question::kCheckFailed:
      // kQuit ends the run with the outcome of the failed check; any answer other than kQuit or
      // kAlternative leaves the run in its state.
      if (a == Answer::kQuit)
        finish(checkOutcome(q.check));
      else if (a == Answer::kAlternative)
        finish(Outcome::kUserClosed);
      return;
    case Question::kEmulatorRunning:
      if (state_ != FlowState::kChecking)
        return;
      if (a == Answer::kContinue)
        stopEmulatorThenGoOn();
      else
        finish(Outcome::kEmulatorRunning);
      return;
    case Question::kNoVirtualisation:
      // kContinue keeps the edition and kAlternative switches to edition 5. Any other answer ends
      // the run only before the download, and is ignored after it.
      if (a == Answer::kContinue) {
        model_.report(FlowEvent::kNoVtKv9);
        vtResolved();
      } else if (a == Answer::kAlternative) {
        switchToEdition5();
        model_.report(FlowEvent::kNoVtKv5);
        vtResolved();
      } else if (state_ == FlowState::kChecking || state_ == FlowState::kReady) {
        model_.report(FlowEvent::kNoVtClose);
        finish(Outcome::kUserClosed);
      }
      return;
    case Question::kNetworkFailed:
      if (state_ != FlowState::kChecking)
        return;
      if (a == Answer::kRetry)
        model_.startEnvironmentCheck();
      else
        finish(Outcome::kNoNetwork);
      return;
    case Question::kDownloadFailed:
      // Example: a missing signature has retryHelps false, so Retry falls through to the quit
      // question instead of downloading again.
      if (state_ != FlowState::kDownloadFailed)
        return;
      if (a == Answer::kRetry && q.retryHelps)
        beginDownload();
      else if (a == Answer::kQuit)
        finish(downloadFailedOutcome(q.failure));
      else
        askQuit();  // its x: what can happen next is the quit question's choice
      return;
    case Question::kSlowDisk:
      // Once the installation has ended, giving it up means nothing.
      if (a == Answer::kQuit && state_ == FlowState::kInstalling)
        quitByUser();
      return;
    case Question::kInstallError:
      // A failure that is still kUndecided ends the run as kInstallerError.
      finish(installFailure_ == Outcome::kUndecided ? Outcome::kInstallerError : installFailure_);
      return;
    case Question::kUnsupportedSystem:
      // Any answer other than kAlternative ends the run as an unsupported system.
      if (a == Answer::kAlternative) {
        switchToEdition5();
        // No probe runs on this path; the switch itself settles the question.
        vtResolved();
      } else {
        model_.report(FlowEvent::kCancelWin32);
        finish(Outcome::kUnsupportedSystem);
      }
      return;
    case Question::kGameMissing:
      finish(Outcome::kGameFailed);
      return;
  }
}

void InstallFlow::finish(Outcome outcome) {
  // Runs once; the timers stop first so that none fires into a finished run.
  if (ended())
    return;
  installTimer_.stop();
  gameInstallTimer_.stop();
  gameAnswerTimer_.stop();
  outcome_ = outcome;
  KV_LOG("install flow ends: %s", outcomeName(outcome));
  // An installer still running when the run ends without the emulator installed is ended: a
  // run leaves no process of its own behind.
  const bool installed = outcome == Outcome::kEmulatorStarted ||
                         outcome == Outcome::kEmulatorNotStarted || outcome == Outcome::kGameFailed;
  if (!installed && installStarted_)
    model_.endInstaller();
  // Ids are copied and open_ is cleared before the view hears of them, so no question stays open
  // after the run ends.
  std::vector<int> ids;
  for (const auto& [id, q] : open_)
    ids.push_back(id);
  open_.clear();
  for (int id : ids)
    view_.withdraw(id);
  const bool byUser = outcome == Outcome::kUserClosed || outcome == Outcome::kInterrupted;
  // The state is set directly rather than through setState, so showState is always sent and no
  // quit rewording runs. A user close or an interruption shows kQuitting; any other outcome shows
  // kFinished.
  state_ = byUser ? FlowState::kQuitting : FlowState::kFinished;
  view_.showState(state_);
  view_.finish(outcome);
}
