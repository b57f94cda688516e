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
#include "app/run_setup.h"
#include "app/start_up.h"
#include "app/window_launch.h"
#include "flow/exit_status.h"
#include "model/qx_downloader_model.h"
#include "system/glib_ptr.h"
#include "system/settings.h"

namespace {

bool hasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The test build only. The HTTP libraries are opened at run time, so their thread-local data is
// dynamic TLS; GCC 12's runtime can mistake such a block for an old glibc's and crash the leak
// check's tracer at exit (fixed in later runtimes). Without the interception the check stands.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif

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
    const bool opened = window_launch::openDisplay();
    // The toolkit's start-up set the locale from the environment again, and a window run still
    // writes to stderr (settings problems, the installer channel) in the run's language.
    console_language::keepMessagesLocale();
    if (opened)
      return window_launch::run(options);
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
    run_setup::applyTestInstallerWait(model);
    model.setClickId(options.clickId);
    auto view = std::make_unique<ConsoleView>(ConsoleView::Peers{
        .options = options,
        .quit = std::move(quit),
        .buildLabel = utility::Settings::instance().getString("app", "build_label")});
    return std::unique_ptr<QXDownloaderFrontEnd>(std::make_unique<FlowFrontEnd>(
        FlowFrontEnd::Peers{.workflow = run_setup::workflowPeers(model), .view = std::move(view)}));
  };
  return startUp(std::move(parameters));
}
