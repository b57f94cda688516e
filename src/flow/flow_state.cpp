/*
 * Maps each flow state to its lowercase name for logs and test names; a value outside the enum
 * gives "?".
 */
#include "flow/flow_state.h"

const char* flowStateName(FlowState state) {
  switch (state) {
    case FlowState::kChecking:
      return "checking";
    case FlowState::kReady:
      return "ready";
    case FlowState::kDownloading:
      return "downloading";
    case FlowState::kDownloadFailed:
      return "download_failed";
    case FlowState::kInstalling:
      return "installing";
    case FlowState::kInstallFailed:
      return "install_failed";
    case FlowState::kGame:
      return "game";
    case FlowState::kFinished:
      return "finished";
    case FlowState::kQuitting:
      return "quitting";
  }
  return "?";
}
