// QXDownloaderMainFrame: the installer's main window (skin "mainframe.xml", 640 x 400, dragged
// by any point no control takes). It owns the UI side of the install workflow: the ready page
// with the licence row, the install button and the folder row; the start checks; the progress
// page fed by the model's callbacks; the completion, failure and environment notices; and the
// quit flow. Its code is split by concern: this file's .cpp (window, pages, start, quit, links),
// main_frame_folder.cpp (the folder row), main_frame_notices.cpp (virtualisation, 32-bit
// systems, running emulator), main_frame_progress.cpp (the model's callbacks) and
// main_frame_game.cpp (the game package: service answer, hand-off, the game page).
//
// Threads: UI thread only; the model's callbacks arrive there as posted tasks.
//
// Ownership: made with toolkit::CWindowWnd::Make, so the toolkit deletes it after its final
// message; the front-end that shows it keeps a pointer to look through, cleared by
// `onDestroyed`. The model and profile must outlive it.
#ifndef UI_QX_DOWNLOADER_MAIN_FRAME_H_
#define UI_QX_DOWNLOADER_MAIN_FRAME_H_

#include <functional>
#include <string>

#include "gamepkg/game_package_worker.h"
#include "gamepkg/game_progress_text.h"
#include "transfer/task_thread.h"
#include "transfer/ui_task_owner.h"
#include "transfer/ui_timer.h"
#include "ui/toolkit/window_impl_base.h"

class ConfigImp;
class DownloaderErrorBox;
class KVShadowBgFrame;
class KVTo32PlayerFrame;
class QXDownloaderModel;

class QXDownloaderMainFrame final : public toolkit::WindowImplBase,
                                    private gamepkg::GameInstallView {
 public:
  // How the run ended, for the process's exit status.
  enum class Outcome {
    kUndecided,           // the user closed the window before anything ended
    kEmulatorStarted,     // installed (or adopted) and the emulator started
    kDownloadFailed,      // the user gave up after a failed download
    kPackageDamaged,      // the downloaded installer could not be started
    kInstallerError,      // the installer reported an error number
    kInstallTimedOut,     // the user gave up waiting for a slow installer
    kUnsupportedSystem,   // 32-bit system, edition needs 64 bits
    kNoNetwork,           // the user gave up after the network notice
    kEmulatorRunning,     // the user would not have the running emulator closed
    kInstallIncomplete,   // the installer ended without success and installed nothing
    kEmulatorNotStarted,  // installed, but the emulator could not be started
    kGameFailed,          // the emulator is installed and started, a game of the run is not
  };

  // The window timer of the stepped game install display, and its period.
  static constexpr int kGameInstallTimerId = 800;
  static constexpr unsigned kGameInstallTickMs = 500;

  struct Peers {
    QXDownloaderModel& model;
    ConfigImp& config;
  };

  explicit QXDownloaderMainFrame(Peers peers);
  ~QXDownloaderMainFrame() override;

  // Called once the window is finally destroyed (the object then goes too).
  std::function<void()> onDestroyed;

  // toolkit::WindowImplBase
  std::string GetWindowClassName() const override { return "updateMainframe"; }
  std::string GetSkinFile() override { return "mainframe.xml"; }
  void InitWindow() override;

  // Pages and rows.
  void showTab(int index);
  void refreshPathUi();
  void refreshStartControls();

  // The shadow companion: made only on a composited screen (elsewhere there is none and every
  // shadow step is skipped).
  void createShadow();
  void placeShadow();
  // Hides the shadow companion and this window.
  void hideWithShadow();

  // Folder row.
  void changePathClac(bool typed, const std::string& folder);
  void applyChosenFolder(const std::string& folder);

  // Environment notices.
  void onVTStatus(bool vtOn, const std::string& productName, const std::string& manufacturer);
  void vtResolved();
  void show32BitNotice();
  void show32BitOffer();
  void switchToEdition5();

  // The installer's channel.
  void showInstallErrorBox(const std::string& title,
                           const std::string& text,
                           const std::string& buttonText,
                           const std::string& helpUrl);
  void markDamagedPackage();

  Outcome outcome() const { return outcome_; }

 protected:
  bool HandleMessage(const toolkit::WindowMessage& msg) override;
  void OnSize(int width, int height) override;
  void OnSetFocus() override;
  void OnDestroy() override;
  bool HandleCustomMessage(const toolkit::WindowMessage& msg) override;
  void OnFinalMessage() override;

 private:
  // Start.
  void onInstallClicked();
  bool preInstallChecks();
  void openCloudEdition();
  // Quit flow (close button and the window manager's close).
  void quitFlow();
  // The slow installer's box: "退出安装" gives up (reported as timed out), "继续等待" waits on.
  void showSlowDiskBox(const char* text);
  void openLink(const std::string& address);
  void refreshTitle();
  void fitWindowHeight();
  void registerFonts();
  void loadLanguageFile();
  void bindNotifications();
  // A language key's text: the multi-language table, then the downloader language file.
  std::string text(const std::string& key) const;

  // Folder row.
  void browseFolder();
  void openFolderChooser();
  void onBrowseChosen(const std::string& folder);
  void onPathEditLeft();

  // Environment notices.
  void onEmulatorRunning(bool running);
  void continueDespiteRunning();
  void environmentReady();
  void refreshEditionTexts();

  // The model's callbacks.
  void fillModelCallbacks();
  void clearModelCallbacks();
  void onProgress(int percent, int received, int total);
  void onDownloaded();
  void onDownloadFailed();
  void onInstallFinished(bool done);
  void onNetworkFailed();
  void onInstallFailed(int code);
  void onAlreadyInstalled();
  void installProgressTick();
  void startEmulatorAndClose();

  // The game package (main_frame_game.cpp).
  void onGamePackageResult();
  void onInstallFinishedWithGame();
  // Passes the emulator its start (`started`: whether it ran), closes the window, makes the
  // game's launcher; the installer ends.
  void handOff(bool started);
  void startGameWorker();
  void gameInstallTick();
  void stopGameWorker();
  // gamepkg::GameInstallView
  void onGamePackageStarted(const GamePackageInfo& entry) override;
  void onGameDownloadProgress(uint64_t received, uint64_t total) override;
  void onGamePackageFailed(const GamePackageInfo& entry, const std::string& reason) override;
  void onGameInstallStarted() override;
  void onGameInstalled(const GamePackageInfo& entry) override;
  void onGameFlowFinished(const std::string& lastPackage, int failures) override;

  // Named controls (null when the skin has none).
  void setText(const char* name, const std::string& text);
  void setVisible(const char* name, bool visible);
  void setEnabled(const char* name, bool enabled);
  void setProgress(const char* name, int value);
  bool isSelected(const char* name) const;

  Peers peers_;
  UiTimer progressTimer_;
  UiTimer titleTimer_;
  int installPercent_ = 0;
  KVTo32PlayerFrame* to32Window_ = nullptr;
  DownloaderErrorBox* errorBox_ = nullptr;
  bool customPathShown_ = false;
  KVShadowBgFrame* shadow_ = nullptr;
  bool quitWithoutAsking_ = false;
  bool dataError_ = false;
  bool vtStatusKnown_ = false;
  bool startPending_ = false;
  // The folder of an installation with emulator data that start-up proposed (empty when none):
  // browsing away from it asks first.
  std::string existingInstallPath_;
  bool waitingForEmulatorExit_ = false;
  Outcome outcome_ = Outcome::kUndecided;
  // The game package: its worker runs once per run; the counter of the game in turn, the
  // games that failed, the install display's steps and the download report's pace.
  bool gameRequested_ = false;
  // The download-URL service has not answered yet; the end of the installation waits for it.
  bool gameAnswerPending_ = false;
  bool installFinishedWaiting_ = false;
  bool gameFlowStarted_ = false;
  int packageCounter_ = 0;
  int gameFailures_ = 0;
  gamepkg::GameInstallSteps gameInstallSteps_;
  gamepkg::GameProgressThrottle gameProgressThrottle_;
  TaskThread gameThread_;
  // Declared last: the window's queued tasks are dropped before anything above goes.
  UiTaskOwner owner_;
};

#endif  // UI_QX_DOWNLOADER_MAIN_FRAME_H_
