// InstallFlowView: what the install flow needs from whatever shows the run (the skinned window,
// the console, a test's fake). A view shows what the flow tells it and answers the questions the
// flow asks; it decides nothing about the run. A question goes out with an id and the state it
// was asked in; its answer comes back through InstallFlow::answer with that id, and the flow
// judges it against the state at the time of the answer (a stale answer may do nothing).
//
// Threads: every call arrives on the UI thread.
#ifndef FLOW_INSTALL_FLOW_VIEW_H_
#define FLOW_INSTALL_FLOW_VIEW_H_

#include <cstdint>
#include <string>

#include "flow/flow_state.h"
#include "flow/install_error_box.h"
#include "flow/outcome.h"
#include "model/game_package_info.h"
#include "transfer/failure_cause.h"

// What the progress display shows.
struct FlowProgress {
  enum class Stage {
    kFetching,         // the package's details are fetched (from the install click on)
    kDownloading,      // `percent` (the model's, may be below 3), `received` of `total` bytes
    kInstalling,       // `percent`: the simulated install progress
    kInstalled,        // the installation is over (100)
    kWaitingForGame,   // the end of the installation waits for the download-URL service
    kGameDownloading,  // game `gameIndex` (from 1) of `gameCount`: `received` of `total` bytes
    kGameInstalling,   // `percent`: the stepped game install display
  };
  Stage stage = Stage::kFetching;
  int percent = 0;
  int64_t received = 0;
  int64_t total = 0;
  int gameIndex = 0;
  int gameCount = 0;

  bool operator==(const FlowProgress&) const = default;
};

// Things the view is told; none waits for the user.
struct FlowNotice {
  enum class Kind {
    kInstallFolder,         // `detail`: the install folder the run starts with
    kStoppingEmulator,      // the running emulator is being stopped (`detail`: its processes)
    kEmulatorStopSlow,      // its processes did not end within the bound; the install goes on
    kAlreadyInstalled,      // `detail`: the folder of the installation adopted
    kInstallingInto,        // `detail`: the folder the download and installation go to
    kInstalled,             // `detail`: the install folder
    kEditionSwitched,       // the edition needing no virtualisation replaced edition 9
    kGameToBring,           // `game`: the service named a game to bring after the emulator
    kGameAlreadyInstalled,  // `game`: it is in the emulator already
    kGameStarted,           // `game`: its turn begins
    kGameFailed,            // `game` is not installed; `detail`: the reason (gamepkg's words)
    kGameInstalled,         // `game`
    kGameLauncher,          // `detail`: the game's desktop launcher
    kStartingEmulator,      // `detail`: the emulator and its argument
    kEmulatorNotStarted,    // `detail`: the emulator's program
  };
  Kind kind;
  std::string detail{};
  long long number = 0;
  GamePackageInfo game{};
};

// The questions; each lists the answers it takes.
enum class Question {
  kQuit,               // kContinue, kQuit; its text follows the state (QuitMode)
  kCheckFailed,        // a start check failed (CheckFailure): kContinue (stay), kQuit (end),
                       //   kAlternative (no space only: the cloud edition's link was opened)
  kEmulatorRunning,    // kContinue (stop it and install), kQuit
  kNoVirtualisation,   // kContinue (edition 9 anyway), kAlternative (edition 5), kQuit
  kNetworkFailed,      // kRetry, kQuit
  kDownloadFailed,     // kRetry (only when `retryHelps`), kQuit
  kSlowDisk,           // kContinue (keep waiting), kQuit (give up the installation)
  kInstallError,       // kConfirm (the run ends; the window opened `helpUrl`)
  kUnsupportedSystem,  // kQuit, kAlternative (the edition for 32-bit systems)
  kGameMissing,        // kConfirm: the emulator runs, a game is missing (`number` of them)
};

enum class Answer {
  kContinue,
  kRetry,
  kQuit,
  kAlternative,
  kConfirm,
  kClose,  // the box's x or Esc: the flow gives it the meaning closeAnswer names
};

// What closing a question's box (its x, Esc) means; kClose where the flow treats it itself.
Answer closeAnswer(Question question);

// What the quit question says.
enum class QuitMode {
  kBeforeDownload,  // "确定退出安装程序吗？" 确定 / 取消
  kDownloading,  // the browser download offered; 退出 / 继续下载 (also after a failed download)
  kInstalling,  // "正在安装，请不要退出": only 好的 (kContinue); quitting is not possible
  kInstallingSlow,  // the installer outlived its wait: 退出安装 / 继续等待
  kAfterInstall,    // the emulator is there (the game step): 确定 / 取消
};

enum class CheckFailure {
  kUnusableFolder,
  kSystemFolder,
  kLicenceNotAccepted,
  kNoTrustedPublisher,
  kNoSpace,  // `number`: MiB free
};

enum class InstallErrorKind {
  kPackageDamaged,  // the package could not be started as the installer
  kIncomplete,      // the installer ended without success and installed nothing
  kInstallerError,  // the installer reported `box.errorCode`
};

struct FlowQuestion {
  int id = 0;
  Question kind = Question::kQuit;
  FlowState askedIn = FlowState::kChecking;
  QuitMode quitMode = QuitMode::kBeforeDownload;
  CheckFailure check = CheckFailure::kUnusableFolder;
  InstallErrorKind installError = InstallErrorKind::kPackageDamaged;
  // kCheckFailed: the folder; kEmulatorRunning: its processes; kNoVirtualisation: the maker.
  std::string detail;
  // kNoVirtualisation: the mainboard's product name.
  std::string detail2;
  long long number = 0;
  // kDownloadFailed: why; kInstallError: the installer's box.
  transfer::FailureCause failure;
  bool retryHelps = true;
  InstallErrorBox box;
  // Where a browser download of the package is (download failures, damaged package, quit
  // while downloading).
  std::string browserUrl;
  // kSlowDisk: asked because the user wanted to quit (else because the wait ran out).
  bool askedByQuit = false;
};

class InstallFlowView {
 public:
  virtual void showState(FlowState state) = 0;
  virtual void showProgress(const FlowProgress& progress) = 0;
  virtual void tell(const FlowNotice& notice) = 0;
  virtual void ask(const FlowQuestion& question) = 0;
  // The open question `question.id` reads differently now (the quit question follows the state).
  virtual void reword(const FlowQuestion& question) = 0;
  // The question no longer applies: close its box; no answer is expected.
  virtual void withdraw(int questionId) = 0;
  // Whether the user accepted the licence (the window's option, the console's option).
  virtual bool licenceAccepted() const = 0;
  // The run has ended with `outcome`: the view closes and ends the UI loop. Called once.
  virtual void finish(Outcome outcome) = 0;

 protected:
  ~InstallFlowView() = default;
};

#endif  // FLOW_INSTALL_FLOW_VIEW_H_
