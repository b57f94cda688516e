/*
 * Hands start-up the process-wide objects as the flow's peers and reads two environment test
 * hooks; unset or malformed values leave the normal behaviour in place.
 */
#include "app/run_setup.h"

#include <cstdlib>
#include <string>

#include "model/config_imp.h"
#include "model/qx_downloader_model.h"
#include "system/settings.h"
#include "telemetry/kv_reporter.h"

namespace run_setup {

WorkflowModel::Peers workflowPeers(QXDownloaderModel& model) {
  return {.model = model,
          .config = ConfigImp::instance(),
          .settings = utility::Settings::instance(),
          .reporter = KVReporter::instance()};
}

void applyTestInstallerWait(QXDownloaderModel& model) {
  const char* text = std::getenv("KV_TEST_INSTALLER_WAIT_MS");
  if (text == nullptr || *text == '\0')
    return;
  char* end = nullptr;
  // The wait is set only when the whole string parses as base 10 and lies in 1 to 3600000: "500"
  // sets 500, while "500ms" or "0" leave the model's wait untouched.
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end != nullptr && *end == '\0' && value > 0 && value <= 3600000)
    model.setInstallerWaitForTesting(static_cast<unsigned>(value));
}

std::optional<bool> testVtStatus() {
  const char* text = std::getenv("KV_TEST_VT_STATUS");
  // Only exactly "0" or "1" count; "true", "01" or an unset variable give nullopt.
  if (text == nullptr || (std::string(text) != "0" && std::string(text) != "1"))
    return std::nullopt;
  return std::string(text) == "1";
}

}  // namespace run_setup
