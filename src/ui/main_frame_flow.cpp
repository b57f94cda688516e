// The main window's half that draws what the install flow shows and tells: the pages, the
// progress page, the game page and the window's end.
#include "flow/progress_text.h"
#include "gamepkg/game_progress_text.h"
#include "log/log.h"
#include "model/qx_downloader_model.h"
#include "ui/main_frame_texts.h"
#include "ui/qx_downloader_main_frame.h"

// Each state changes only the controls it names; states not listed leave the window as it is.
void QXDownloaderMainFrame::showFlowState(FlowState state) {
  switch (state) {
    case FlowState::kReady:
      setVisible("protocoleLayout", true);
      setVisible("installnowbtn", true);
      setVisible("preReadyLabel", false);
      return;
    case FlowState::kDownloading:
      customPathShown_ = false;
      showTab(1);
      return;
    case FlowState::kInstalling:
      setText("installprogresslabel", main_frame_texts::kInstalling);
      return;
    case FlowState::kGame:
      showTab(2);
      setText("apkinstallprogresslabel", main_frame_texts::kDownloadingGame);
      return;
    default:
      return;
  }
}

void QXDownloaderMainFrame::showFlowProgress(const FlowProgress& progress) {
  using Stage = FlowProgress::Stage;
  switch (progress.stage) {
    case Stage::kFetching:
      setText("installprogresslabel", main_frame_texts::kFetching);
      setText("filenamelabel", "");
      return;
    // Sizes are narrowed to int. When downloadSizeMarkup returns empty the whole update is
    // skipped, so the label, the size text and the bar keep their previous values.
    case Stage::kDownloading: {
      const std::string sizes = progress_text::downloadSizeMarkup(
          static_cast<int>(progress.received), static_cast<int>(progress.total));
      if (sizes.empty())
        return;
      setText("filenamelabel", sizes);
      setText("installprogresslabel", main_frame_texts::kDownloading);
      // The bar shows shownDownloadPercent of the flow's percent, while the installing stages
      // below use the percent as it is.
      setProgress("installprogressbar", progress_text::shownDownloadPercent(progress.percent));
      return;
    }
    // Installing and installed share one drawing: a percent of 42 sets the bar to 42 and the text
    // to "42%".
    case Stage::kInstalling:
    case Stage::kInstalled:
      setProgress("installprogressbar", progress.percent);
      setText("filenamelabel", std::to_string(progress.percent) + "%");
      return;
    case Stage::kWaitingForGame:
      setText("apkinstallprogresslabel", main_frame_texts::kFetchingGame);
      setText("apkfilenamelabel", "");
      return;
    case Stage::kGameDownloading:
      setText(
          "apkinstallprogresslabel",
          gamepkg::gameDownloadLabel(progress.gameIndex, static_cast<size_t>(progress.gameCount)));
      // With no known total the size text keeps its last value, while the label and the bar still
      // update.
      if (progress.total > 0) {
        setText("apkfilenamelabel",
                gamepkg::gameDownloadSizeMarkup(static_cast<uint64_t>(progress.received),
                                                static_cast<uint64_t>(progress.total)));
      }
      setProgress("apkinstallprogressbar", progress.percent);
      return;
    case Stage::kGameInstalling:
      setText("apkinstallprogresslabel", gamepkg::kInstallingGameText);
      setText("apkfilenamelabel", std::to_string(progress.percent) + "%");
      setProgress("apkinstallprogressbar", progress.percent);
      return;
  }
}

void QXDownloaderMainFrame::tellFlow(const FlowNotice& notice) {
  switch (notice.kind) {
    // While the emulator is being stopped, the start button is hidden and the wait text takes its
    // place.
    case FlowNotice::Kind::kStoppingEmulator:
      setVisible("installnowbtn", false);
      setText("preReadyLabel", text("exist_wait"));
      setVisible("preReadyLabel", true);
      return;
    case FlowNotice::Kind::kEditionSwitched:
      refreshEditionTexts();
      return;
    case FlowNotice::Kind::kGameFailed:
      // The failed game's name follows the label in parentheses, as "<label> (Name)".
      setText("apkinstallprogresslabel",
              std::string(main_frame_texts::kGameFailedLabel) + " (" + notice.game.appName + ")");
      return;
    default:
      return;
  }
}

// Runs after an edition switch: the path field, the title and the name label are rewritten from
// the model and the edition-5 name.
void QXDownloaderMainFrame::refreshEditionTexts() {
  setText("pathedit", peers_.model.getInstallPath());
  refreshTitle();
  setText("nameLabel", main_frame_texts::kEdition5Name);
}

// Only kEmulatorStarted shows tab 3; every other outcome hides the window and its shadow before
// the close.
void QXDownloaderMainFrame::finishFlow(Outcome outcome) {
  KV_LOG("the window ends: %s", outcomeName(outcome));
  // The finish page shows in the moment before the window closes.
  if (outcome == Outcome::kEmulatorStarted)
    showTab(3);
  else
    hideWithShadow();
  // Close runs in both cases, so the window always ends here.
  Close(1);
}
