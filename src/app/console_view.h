// ConsoleView: the install flow shown as text, for machines without a display and for
// --unattended. It answers the flow's questions from its options, the answer policy of an
// unattended run: the licence from --accept-license, a running emulator stopped only with
// --kill-running, a failed download tried again --retries times, a slow installer waited for a
// bounded extra while, every other failure ends the run. It shows the download and the install
// (a live bar on a terminal, fitted to its width and drawn again when it changes, with the
// download's speed and time left; plain lines otherwise), then the game package when the run
// brings one, and ends with the flow's outcome. Every message is in the run's one language
// (app/console_language.h); a run that fails ends by saying where the log is.
//
// Threads: UI thread only. The run's end waits for the failure's log upload on a worker (bounded
// by telemetry::kLogUploadWaitMs), so the loop keeps handling SIGINT/SIGTERM meanwhile: a signal
// during that wait abandons the upload. From the first signal on, and once the loop has ended, a
// further SIGINT/SIGTERM ends the process at once with kExitInterrupted.
#ifndef APP_CONSOLE_VIEW_H_
#define APP_CONSOLE_VIEW_H_

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "app/console_download_rate.h"
#include "app/console_options.h"
#include "app/flow_view_host.h"
#include "transfer/task_thread.h"
#include "transfer/ui_task_owner.h"
#include "transfer/ui_timer.h"

class ConsoleView final : public FlowViewHost {
 public:
  struct Peers {
    ConsoleOptions options;
    // Ends the UI loop.
    std::function<void()> quit;
    // The build label the first line shows.
    std::string buildLabel;
    // Where the run is shown (default: stdout); a terminal gets the live bar.
    std::FILE* out = nullptr;
    // How long the console keeps waiting for the installer's own success report after the
    // installer outlived the model's wait, in milliseconds.
    unsigned extraInstallWaitMs = 600000;
  };

  explicit ConsoleView(Peers peers);
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;
  ~ConsoleView() override;

  // FlowViewHost
  void attach(InstallFlow& flow) override { flow_ = &flow; }
  bool show(bool first) override;
  bool exists() const override { return shown_; }
  void hideForShutdown() override;

  // InstallFlowView
  void showState(FlowState state) override;
  void showProgress(const FlowProgress& progress) override;
  void tell(const FlowNotice& notice) override;
  void ask(const FlowQuestion& question) override;
  void reword(const FlowQuestion&) override {}
  void withdraw(int questionId) override;
  bool licenceAccepted() const override { return peers_.options.acceptLicense; }
  void finish(Outcome outcome) override;

 private:
  // Answers after the call that asked has returned, as a user would.
  void answerLater(int questionId, Answer answer);
  void sayCheckFailure(const FlowQuestion& question);
  void onInterrupt();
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
  InstallFlow* flow_ = nullptr;
  bool terminal_ = false;
  bool shown_ = false;
  bool finished_ = false;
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
  // The slow-installer question waits, bounded, for the installer's own report.
  int slowDiskQuestion_ = 0;
  UiTimer extraWaitTimer_;
  // A signal came while the run's end waited for uploads: they are abandoned.
  bool uploadsAbandoned_ = false;
  bool exitAtOnceArmed_ = false;
  unsigned interruptSource_ = 0;
  unsigned termSource_ = 0;
  unsigned resizeSource_ = 0;
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  TaskThread uploadWait_;
  // Declared last: tasks still queued are dropped before anything above goes.
  UiTaskOwner owner_;
};

#endif  // APP_CONSOLE_VIEW_H_
