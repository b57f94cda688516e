// Entry point of the installer: the run's language, the program's own options, then start-up
// with the front-end that fits (the console without a display or with --unattended).
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/console_language.h"
#include "app/console_options.h"
#include "app/console_text.h"
#include "app/console_view.h"
#include "app/flow_front_end.h"
#include "app/start_up.h"
#include "app/window_view.h"
#include "flow/exit_status.h"
#include "model/config_imp.h"
#include "model/qx_downloader_model.h"
#include "system/glib_ptr.h"
#include "system/settings.h"
#include "telemetry/kv_reporter.h"

namespace {

bool hasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Tests shorten the installer's 10-minute wait through this (milliseconds); not an option a
// user sees.
void applyTestInstallerWait(QXDownloaderModel& model) {
  const char* text = std::getenv("KV_TEST_INSTALLER_WAIT_MS");
  if (text == nullptr || *text == '\0')
    return;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end != nullptr && *end == '\0' && value > 0 && value <= 3600000)
    model.setInstallerWaitForTesting(static_cast<unsigned>(value));
}

// Start-up is the one place that reaches the process-wide objects; the run gets them as peers.
WorkflowModel::Peers workflowPeers(QXDownloaderModel& model) {
  return {.model = model,
          .config = ConfigImp::instance(),
          .settings = utility::Settings::instance(),
          .reporter = KVReporter::instance()};
}

// Tests fix the hardware probe's virtualisation answer through this ("0" or "1"); not an
// option a user sees.
std::optional<bool> testVtStatus() {
  const char* text = std::getenv("KV_TEST_VT_STATUS");
  if (text == nullptr || (std::string(text) != "0" && std::string(text) != "1"))
    return std::nullopt;
  return std::string(text) == "1";
}

int runWithWindow(const ConsoleOptions& options) {
  StartUpParameters parameters;
  parameters.launchCommandLine = options.launchCommandLine;
  parameters.hooks.initToolkitAndSkin = &window_start_up::initToolkitAndSkin;
  parameters.hooks.registerImageControl = &window_start_up::registerImageControl;
  parameters.hooks.applyScreenScale = &window_start_up::applyScreenScale;
  parameters.makeFrontEnd = [&options](QXDownloaderModel& model, std::function<void()> quit) {
    applyTestInstallerWait(model);
    model.setClickId(options.clickId);
    auto view =
        std::make_unique<WindowView>(WindowView::Peers{.model = model,
                                                       .config = ConfigImp::instance(),
                                                       .settings = utility::Settings::instance(),
                                                       .quit = std::move(quit)});
    return std::unique_ptr<QXDownloaderFrontEnd>(
        std::make_unique<FlowFrontEnd>(FlowFrontEnd::Peers{.workflow = workflowPeers(model),
                                                           .view = std::move(view),
                                                           .vtStatusOverride = testVtStatus()}));
  };
  return startUp(std::move(parameters));
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is said: option errors and --help are in the run's language too.
  console_language::activate(console_language::chooseFromEnvironment());
  ConsoleOptions options;
  std::string error;
  if (!parseConsoleOptions(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), options,
                           error)) {
    const utility::GCharPtr program(g_path_get_basename(argc > 0 ? argv[0] : "downloader"));
    std::fprintf(stderr, "%s: %s\n%s\n", program.get(), error.c_str(),
                 consoleUsageHint(program.get()).c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(consoleUsage().c_str(), stdout);
    return kExitInstalled;
  }
  if (options.version) {
    std::printf("%s\n", utility::Settings::instance().getString("app", "build_label").c_str());
    return kExitInstalled;
  }
  if (hasDisplay() && !options.unattended) {
    const bool opened = window_start_up::openDisplay();
    // The toolkit's start-up set the locale from the environment again, and a window run still
    // writes to stderr (settings problems, the installer channel) in the run's language.
    console_language::keepMessagesLocale();
    if (opened)
      return runWithWindow(options);
    std::fprintf(stderr, "%s\n", _("The display could not be opened; using the console."));
  }
  if (!options.acceptLicense) {
    std::fprintf(stderr,
                 _("The console installs only after you accept the licence agreement: read it "
                   "at\n%s/kvy/xukeXieyi.html and start again with --accept-license.\n"),
                 utility::Settings::instance().getString("hosts", "web").c_str());
    return kExitLicenceNotAccepted;
  }

  StartUpParameters parameters;
  parameters.launchCommandLine = options.launchCommandLine;
  parameters.makeFrontEnd = [&options](QXDownloaderModel& model, std::function<void()> quit) {
    applyTestInstallerWait(model);
    model.setClickId(options.clickId);
    auto view = std::make_unique<ConsoleView>(ConsoleView::Peers{
        .options = options,
        .quit = std::move(quit),
        .buildLabel = utility::Settings::instance().getString("app", "build_label")});
    return std::unique_ptr<QXDownloaderFrontEnd>(std::make_unique<FlowFrontEnd>(
        FlowFrontEnd::Peers{.workflow = workflowPeers(model), .view = std::move(view)}));
  };
  return startUp(std::move(parameters));
}
