// The start-up hardware probe: whether hardware virtualisation is available, and the
// motherboard's product name and maker, gathered off the UI thread and handed to the window.
#ifndef TRANSFER_HARDWARE_PROBE_H_
#define TRANSFER_HARDWARE_PROBE_H_

#include <functional>
#include <string>

#include "transfer/ui_task_dispatcher.h"

struct HardwareProbeResult {
  int windowId = 0;  // carried through from the caller
  bool vtEnabled = false;
  std::string boardName;   // empty when unknown
  std::string boardMaker;  // empty when unknown
};

// Starts the probe as a fire-and-forget task (its completion is kept in a process-wide list, so
// this never waits) and returns at once. `onResult` then runs once on the UI thread through the
// process-wide UiTaskDispatcher, under `owner` (dropped unrun when the owner was cancelled by
// then). Needs UiTaskDispatcher::create to have run. `root` is the folder the system's hardware
// files are read under ("/"; tests pass a fake tree).
void probeHardware(int windowId,
                   UiTaskDispatcher::OwnerToken owner,
                   std::function<void(const HardwareProbeResult&)> onResult,
                   const std::string& root = "/");

#endif  // TRANSFER_HARDWARE_PROBE_H_
