// ConsoleFrontEnd: the installer's run shown as text, for machines without a display and for
// --unattended. It takes the window's part in the workflow: it fills the model's callbacks,
// starts the environment check, answers the questions the window would ask from the options
// (--kill-running, --path, --retries; the licence through --accept-license), runs the start
// checks, shows the download and the install (a live bar on a terminal, fitted to its width and
// drawn again when it changes, with the download's speed and time left; plain lines otherwise),
// then the game package when the run brings one (its download with a bar of its own, its install
// through the emulator's console tool, the launcher made) and ends the run with one exit status
// (flow/exit_status.h). Every message is in the run's one language (app/console_language.h); a run
// that fails ends by saying where the log is.
//
// Threads: UI thread only. The model's callbacks arrive there. The run's end waits for the
// failure's log upload on a worker (bounded by telemetry::kLogUploadWaitMs), so the loop keeps
// handling SIGINT/SIGTERM meanwhile: a signal during that wait abandons the upload. From the
// first signal on, and once the loop has ended, a further SIGINT/SIGTERM ends the process at once
// with kExitInterrupted (the remaining shutdown waits are bounded, but no loop hears them).
//
// Ownership: the model is only looked through and must outlive this object; the model's
// callbacks are emptied when it is destroyed.
#ifndef APP_CONSOLE_FRONT_END_H_
#define APP_CONSOLE_FRONT_END_H_

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "app/console_download_rate.h"
#include "app/console_options.h"
#include "app/qx_downloader_front_end.h"
#include "gamepkg/game_package_worker.h"
#include "gamepkg/game_progress_text.h"
#include "transfer/task_thread.h"
#include "transfer/ui_task_owner.h"
#include "transfer/ui_timer.h"

class QXDownloaderModel;

class ConsoleFrontEnd final : public QXDownloaderFrontEnd, private gamepkg::GameInstallView {
 public:
  struct Peers {
    QXDownloaderModel& model;
    ConsoleOptions options;
    // Ends the UI loop.
    std::function<void()> quit;
    // Where the run is shown (default: stdout); a terminal gets the live bar.
    std::FILE* out = nullptr;
    // How long the console keeps waiting for the installer's own success report after the
    // installer outlived the model's wait, in milliseconds.
    unsigned extraInstallWaitMs = 600000;
    // The game worker's waits (the console tool's run, the pause before it).
    gamepkg::GamePackageWorker::Settings gameWorker{};
  };

  explicit ConsoleFrontEnd(Peers peers);
  ConsoleFrontEnd(const ConsoleFrontEnd&) = delete;
  ConsoleFrontEnd& operator=(const ConsoleFrontEnd&) = delete;
  ~ConsoleFrontEnd() override;

  // QXDownloaderFrontEnd. The first showMainFrame begins the run (folder option, callbacks,
  // environment check); a later one is another copy of the installer asking to come forward.
  void showMainFrame() override;
  void showInstallErrorBox(const InstallErrorBox& box) override;
  void markDamagedPackage() override;
  void onVTStatus(bool vtOn,
                  const std::string& productName,
                  const std::string& manufacturer) override;
  void show32BitNotice() override;
  bool hasMainFrame() const override { return shown_; }
  void hideForShutdown() override;
  int exitStatus() const override { return status_; }

 private:
  // The model's callbacks.
  void onProgress(int percent, int received, int total);
  void onDownloaded();
  void onDownloadFailed();
  void onInstallFinished(bool done);
  void onEmulatorRunning(bool running);
  void onNetworkFailed();
  void onInstallFailed(int code);
  void onAlreadyInstalled();
  void onGamePackageResult();

  // The game package.
  void onInstallFinishedWithGame();
  void startGameWorker();
  // Ends the run after the emulator was handed its start (`started`: whether it ran).
  void finishWithEmulator(bool started);
  // gamepkg::GameInstallView
  void onGamePackageStarted(const GamePackageInfo& entry) override;
  void onGameDownloadProgress(uint64_t received, uint64_t total) override;
  void onGamePackageFailed(const GamePackageInfo& entry, const std::string& reason) override;
  void onGameInstallStarted() override;
  void onGameInstalled(const GamePackageInfo& entry) override;
  void onGameFlowFinished(const std::string& lastPackage, int failures) override;

  bool applyPathOption();
  void environmentReady();
  void vtResolved();
  void onInstallClicked();
  bool preInstallChecks();
  void installProgressTick();
  // False when the emulator could not be started.
  bool startEmulator();
  void onInterrupt();

  // Ends the run with `status`: later callbacks are ignored; the loop ends once the log
  // uploads a failure started have finished or their bound ran out.
  void finish(int status);
  // On the UI thread, after the posted end of the run: the bounded wait for uploads on a worker,
  // which then posts quitLoop.
  void waitForUploadsThenQuit();
  void quitLoop();
  // Replaces the loop's signal handling by one that ends the process at once.
  void exitAtOnceOnSignal();

  // A whole line; ends a live bar line first.
  void say(const std::string& text);
  void sayWhereTheLogIs();
  // The live bar on a terminal (redrawn in place), else a plain line when `plainKey` changed.
  void showBar(const std::string& label, int percent, const std::string& detail, int plainKey);
  void drawBar();
  void onTerminalResized();
  // `sizes` followed by the download's speed and time left once they are measured.
  std::string withRate(const std::string& sizes, int64_t received, int64_t total);

  Peers peers_;
  bool terminal_ = false;
  bool shown_ = false;
  bool finished_ = false;
  bool envReady_ = false;
  bool vtKnown_ = false;
  bool startPending_ = false;
  bool started_ = false;
  bool dataError_ = false;
  bool barOpen_ = false;
  // The terminal's width in cells.
  int columns_ = 0;
  // What the live bar shows, for drawing it again at a new width.
  struct Bar {
    std::string label;
    int percent = 0;
    std::string detail;
  } bar_;
  DownloadRate downloadRate_;
  int lastPlainKey_ = -1;
  int retriesLeft_ = 0;
  int installPercent_ = 0;
  int status_ = 0;
  // A signal came while the run's end waited for uploads: they are abandoned.
  bool uploadsAbandoned_ = false;
  bool exitAtOnceArmed_ = false;
  unsigned interruptSource_ = 0;
  unsigned termSource_ = 0;
  unsigned resizeSource_ = 0;
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  bool gameRequested_ = false;
  // The download-URL service has not answered yet; the end of the installation waits for it.
  bool gameAnswerPending_ = false;
  bool installFinishedWaiting_ = false;
  bool gameFlowStarted_ = false;
  int packageCounter_ = 0;
  gamepkg::GameInstallSteps gameInstallSteps_;
  gamepkg::GameProgressThrottle gameProgressThrottle_;
  UiTimer gameInstallTimer_;
  TaskThread uploadWait_;
  TaskThread gameThread_;
  UiTimer progressTimer_;
  UiTimer extraWaitTimer_;
  // Declared last: tasks still queued are dropped before anything above goes.
  UiTaskOwner owner_;
};

#endif  // APP_CONSOLE_FRONT_END_H_
