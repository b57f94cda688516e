/*
 * Gathers the probe's three answers on a background task started by probeHardware, then hands a
 * task carrying the finished result to the UI dispatcher so that onResult runs there.
 * probeHardware copies its arguments into the task. runProbe fills a HardwareProbeResult, using
 * firstRow for each motherboard string, and posts the delivery under the owner token when one is
 * given.
 */
#include "transfer/hardware_probe.h"

#include <utility>
#include <vector>

#include "log/log.h"
#include "system/hardware_inventory.h"
#include "transfer/async_launch.h"
#include "transfer/function_runable.h"

namespace {

// Runs query `index` through queryWmi for at most one row and logs both the return code and the
// value. A negative return gives an empty string, and so does a success with no rows.
std::string firstRow(int index,
                     const char* retFormat,
                     const char* valueFormat,
                     const std::string& root) {
  std::vector<std::string> rows;
  const int ret = utility::usystem::queryWmi(index, &rows, 1, true, root);
  KV_LOG_AS("probeHardware", retFormat, ret);
  if (ret < 0)
    return std::string();
  const std::string value = rows.empty() ? std::string() : rows.front();
  KV_LOG_AS("probeHardware", valueFormat, value.c_str());
  return value;
}

void runProbe(int windowId,
              UiTaskDispatcher::OwnerToken owner,
              const std::function<void(const HardwareProbeResult&)>& onResult,
              const std::string& root) {
  HardwareProbeResult result;
  result.windowId = windowId;
  // Virtualisation counts as enabled when either check is true; the firmware check is skipped once
  // a hypervisor is found.
  result.vtEnabled = utility::usystem::hypervisorPresent() ||
                     utility::usystem::virtualizationFirmwareEnabled(root);
  result.boardName =
      firstRow(utility::usystem::kWmiBoardProduct, "mainboard ret %d", "mainboard is %s", root);
  result.boardMaker =
      firstRow(utility::usystem::kWmiBoardMaker, "mainboard2 ret %d", "mainboard2 is %s", root);
  UiTaskDispatcher* dispatcher = UiTaskDispatcher::instance();
  // Without a dispatcher the result is discarded and onResult never runs.
  if (!dispatcher) {
    KV_LOG_AS("probeHardware", "no UI dispatcher, result dropped");
    return;
  }
  // The lambda holds its own copies of onResult and the result, so it stays valid after runProbe
  // returns.
  auto deliver = makeFunctionRunable([onResult, result = std::move(result)] { onResult(result); });
  // An empty owner token takes the direct runOnUiThread path; a real token ties the task to that
  // owner through post.
  if (owner)
    dispatcher->post(owner, std::move(deliver));
  else
    dispatcher->runOnUiThread(std::move(deliver));
}

}  // namespace

void probeHardware(int windowId,
                   UiTaskDispatcher::OwnerToken owner,
                   std::function<void(const HardwareProbeResult&)> onResult,
                   const std::string& root) {
  // An empty callback would leave nothing to take the result, so no task is started.
  if (!onResult)
    return;
  // A probe only reads a few small files, so the wait for one still running at exit is short.
  transfer::launchAsync([windowId, owner, onResult = std::move(onResult), root] {
    runProbe(windowId, owner, onResult, root);
  });
}
