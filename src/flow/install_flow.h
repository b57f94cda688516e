// InstallFlow: the one install workflow between the model and the user, whichever front-end shows
// it. It wires itself to the model as its observer, runs the steps in their order (environment
// check, start checks, licence, download with its retries, installation, the game hand-off, the
// emulator's start, the end of the run), asks the user through its view and decides every answer
// against the state at the time of the answer, reports the flow's events and ends the run with one
// Outcome.
//
// Threads: UI thread only; the model's reports and the game worker's arrive there.
//
// Ownership: the model and the view are only looked through and must outlive the flow; the flow
// clears the model's observer when it goes. Its own timers and posted tasks end with it.
#ifndef FLOW_INSTALL_FLOW_H_
#define FLOW_INSTALL_FLOW_H_

#include <map>
#include <string>

#include "flow/flow_state.h"
#include "flow/install_error_box.h"
#include "flow/install_flow_model.h"
#include "flow/install_flow_view.h"
#include "flow/outcome.h"
#include "gamepkg/game_package_worker.h"
#include "gamepkg/game_progress_text.h"
#include "model/qx_downloader_model.h"
#include "transfer/ui_task_owner.h"
#include "transfer/ui_timer.h"

class InstallFlow final : public QXDownloaderModelObserver, public gamepkg::GameInstallView {
 public:
  struct Settings {
    // How long the end of the installation waits for the download-URL service's answer.
    unsigned gameAnswerWaitMs = 20000;
    // How long a running emulator is given to end once it was told to stop.
    unsigned emulatorStopWaitMs = QXDownloaderModel::kEmulatorStopWaitMs;
    unsigned installTickMs = 1000;
    unsigned gameInstallTickMs = 500;
  };
  // Free space an installation needs, in MiB.
  static constexpr double kRequiredFreeMB = 4096.0;

  InstallFlow(InstallFlowModel& model, InstallFlowView& view, Settings settings);
  InstallFlow(InstallFlowModel& model, InstallFlowView& view)
      : InstallFlow(model, view, Settings()) {}
  InstallFlow(const InstallFlow&) = delete;
  InstallFlow& operator=(const InstallFlow&) = delete;
  ~InstallFlow();

  // Once: observe the model and start the environment check.
  void start();
  // A folder the user named outside the window's folder row (the console's option): the product
  // sub-folder rule applies; a system folder is refused (a check question follows).
  void useFolder(const std::string& picked);
  // The install button (the console presses it once the environment is ready).
  void install();
  // The user asked to close (the close button, Alt+F4, the window manager).
  void requestQuit();
  // The answer to question `questionId`; an answer to a question no longer open does nothing.
  void answer(int questionId, Answer answer);
  // SIGINT or SIGTERM: the run ends now with kInterrupted.
  void interrupt();

  // The application object's facts.
  void onVirtualisationStatus(bool on, const std::string& product, const std::string& maker);
  void onUnsupportedSystem();
  // The installer reported an error over its channel.
  void onInstallerError(const InstallErrorBox& box);
  // The channel ended the run as after a damaged package.
  void onInstallerFailedMessage();

  FlowState state() const { return state_; }
  Outcome outcome() const { return outcome_; }
  bool ended() const { return state_ == FlowState::kFinished || state_ == FlowState::kQuitting; }

  // QXDownloaderModelObserver
  void onDownloadProgress(int percent, int received, int total) override;
  void onDownloaded() override;
  void onDownloadFailed() override;
  void onInstallFinished() override;
  void onEmulatorRunning(bool running) override;
  void onNetworkFailed() override;
  void onInstallFailed(InstallerFailure failure) override;
  void onAlreadyInstalled() override;
  void onGamePackageResult() override;

  // gamepkg::GameInstallView
  void onGamePackageStarted(const GamePackageInfo& entry) override;
  void onGameDownloadProgress(uint64_t received, uint64_t total) override;
  void onGamePackageFailed(const GamePackageInfo& entry, const std::string& reason) override;
  void onGameInstallStarted() override;
  void onGameInstalled(const GamePackageInfo& entry) override;
  void onGameFlowFinished(const std::string& lastPackage, int failures) override;

 private:
  // Where the game step stands.
  enum class GameStep {
    kNone,
    kWaitingAdopted,       // an installation was adopted; the service's answer decides
    kWaitingAfterInstall,  // installed by this run; the hand-off waits for the service's answer
    kWorking,              // the game worker runs
  };
  // The download-URL service's request.
  enum class ServiceAnswer { kNotAsked, kPending, kAnswered };

  void setState(FlowState state);
  void rewordQuit();
  FlowQuestion question(Question kind);
  int ask(FlowQuestion question);
  bool isOpen(Question kind) const;
  void withdrawAll(Question kind);
  void askQuit();
  void askCheck(CheckFailure check, long long number = 0);
  QuitMode quitMode() const;

  void environmentReady();
  void stopEmulatorThenGoOn();
  void vtResolved();
  void switchToEdition5();
  void beginDownload();
  void installProgressTick();

  void quitByUser();
  void handOffAfterInstall();
  void onServiceAnswerWhileInstalled();
  void startGameWorker();
  // Starts the emulator and ends the run (installed, or not started).
  void startEmulatorAndFinish(EmulatorLaunch launch, const std::string& package, bool makeLauncher);
  bool startEmulator(EmulatorLaunch launch, const std::string& package);
  void finish(Outcome outcome);

  InstallFlowModel& model_;
  InstallFlowView& view_;
  Settings settings_;
  FlowState state_ = FlowState::kChecking;
  Outcome outcome_ = Outcome::kUndecided;
  bool started_ = false;
  // The questions asked and not yet answered or withdrawn.
  std::map<int, FlowQuestion> open_;
  int lastQuestionId_ = 0;

  bool vtKnown_ = false;
  // An install click waits for the virtualisation status.
  bool installWaitsForVt_ = false;
  bool stoppingEmulator_ = false;
  bool installStarted_ = false;
  bool installerTimedOut_ = false;
  // How the installation failed, once it did (the end of the run after its box).
  Outcome installFailure_ = Outcome::kUndecided;
  int installPercent_ = 0;
  ServiceAnswer serviceAnswer_ = ServiceAnswer::kNotAsked;
  GameStep gameStep_ = GameStep::kNone;
  int packageCounter_ = 0;
  gamepkg::GameInstallSteps gameInstallSteps_;
  gamepkg::GameProgressThrottle gameProgressThrottle_;

  UiTimer installTimer_;
  UiTimer gameInstallTimer_;
  UiTimer gameAnswerTimer_;
  // Declared last: tasks still queued are dropped before anything above goes.
  UiTaskOwner owner_;
};

#endif  // FLOW_INSTALL_FLOW_H_
