/*
 * Picks what closing the main window does: the installing stage decides first, and only outside it
 * does quitWithoutAsking apply.
 */
#include "ui/quit_flow.h"

namespace quit_flow {
namespace {
constexpr int kInstalling = 2;
}

Action actionFor(int workflowState, bool installerTimedOut, bool quitWithoutAsking) {
  if (workflowState == kInstalling)
    return installerTimedOut ? Action::kSlowDiskBox : Action::kDoNotQuitBox;
  if (quitWithoutAsking)
    return Action::kQuitNow;
  return Action::kQuitDialog;
}

}  // namespace quit_flow
