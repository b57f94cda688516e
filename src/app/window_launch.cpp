/*
 * Builds the start-up parameters for a windowed run and hands them to startUp, whose result is the
 * process's exit status. The hooks point at the window's start-up functions. The front-end factory
 * wraps a WindowView inside a FlowFrontEnd, which drives the install flow.
 */
#include "app/window_launch.h"

#include <memory>
#include <utility>

#include "app/flow_front_end.h"
#include "app/run_setup.h"
#include "app/start_up.h"
#include "app/window_view.h"
#include "model/config_imp.h"
#include "model/qx_downloader_model.h"
#include "system/settings.h"

namespace window_launch {

bool openDisplay() {
  return window_start_up::openDisplay();
}

int run(const ConsoleOptions& options) {
  StartUpParameters parameters;
  parameters.launchCommandLine = options.launchCommandLine;
  parameters.hooks.initToolkitAndSkin = &window_start_up::initToolkitAndSkin;
  parameters.hooks.registerImageControl = &window_start_up::registerImageControl;
  parameters.hooks.applyScreenScale = &window_start_up::applyScreenScale;
  parameters.hooks.prefetchPictures = &window_start_up::prefetchPictures;
  // The factory keeps a reference to options, so it must not be called after run returns.
  parameters.makeFrontEnd = [&options](QXDownloaderModel& model, std::function<void()> quit) {
    // The model gets the test wait and the click id before any view exists.
    run_setup::applyTestInstallerWait(model);
    model.setClickId(options.clickId);
    auto view =
        std::make_unique<WindowView>(WindowView::Peers{.model = model,
                                                       .config = ConfigImp::instance(),
                                                       .settings = utility::Settings::instance(),
                                                       .quit = std::move(quit)});
    return std::unique_ptr<QXDownloaderFrontEnd>(std::make_unique<FlowFrontEnd>(
        FlowFrontEnd::Peers{.workflow = run_setup::workflowPeers(model),
                            .view = std::move(view),
                            .vtStatusOverride = run_setup::testVtStatus()}));
  };
  return startUp(std::move(parameters));
}

}  // namespace window_launch
