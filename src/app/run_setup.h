// What every front-end's run is given at start-up: the process-wide objects as peers, and the
// test hooks read from the environment. Start-up is the one place that reaches instance().
#ifndef APP_RUN_SETUP_H_
#define APP_RUN_SETUP_H_

#include <optional>

#include "flow/workflow_model.h"

class QXDownloaderModel;

namespace run_setup {

// The flow's peers: the model, the product profile, the settings and the reporter.
WorkflowModel::Peers workflowPeers(QXDownloaderModel& model);

// Tests shorten the installer's 10-minute wait through KV_TEST_INSTALLER_WAIT_MS
// (milliseconds); not an option a user sees.
void applyTestInstallerWait(QXDownloaderModel& model);

// Tests fix the hardware probe's virtualisation answer through KV_TEST_VT_STATUS ("0" or "1");
// not an option a user sees.
std::optional<bool> testVtStatus();

}  // namespace run_setup

#endif  // APP_RUN_SETUP_H_
