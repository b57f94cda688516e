#include "flow/install_flow_view.h"

Answer closeAnswer(Question question) {
  // Closing a box takes its cancel answer where it has one that keeps the run; the boxes whose
  // close ends the program end it; the download-error dialog's close is the flow's own (the quit
  // question follows, so the page is never left without a way on).
  switch (question) {
    case Question::kQuit:
    case Question::kCheckFailed:
    case Question::kSlowDisk:
      return Answer::kContinue;
    case Question::kEmulatorRunning:
    case Question::kNoVirtualisation:
    case Question::kNetworkFailed:
    case Question::kUnsupportedSystem:
      return Answer::kQuit;
    case Question::kInstallError:
    case Question::kGameMissing:
      return Answer::kConfirm;
    case Question::kDownloadFailed:
      return Answer::kClose;
  }
  return Answer::kClose;
}
