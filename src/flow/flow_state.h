// The install flow's state: one value for where the run stands, shared by every front-end.
#ifndef FLOW_FLOW_STATE_H_
#define FLOW_FLOW_STATE_H_

enum class FlowState {
  kChecking,        // the environment check (network, running emulator) runs; nothing to click
  kReady,           // the user may choose the folder, accept the licence and install
  kDownloading,     // the package is fetched (or a package already there is verified)
  kDownloadFailed,  // every attempt failed; a retry or the browser is offered
  kInstalling,      // the offline installer runs
  kInstallFailed,   // the installer could not run, failed or reported an error: the run ends
  kGame,            // the emulator is there; the run's game is fetched and installed
  kFinished,        // the run has ended (its outcome is decided)
  kQuitting,        // the user chose to quit; the run is ending
};

// "checking", "ready", ...: for logs and test names.
const char* flowStateName(FlowState state);

#endif  // FLOW_FLOW_STATE_H_
