#include "app/start_up.h"

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "app/qx_downloader_impl.h"
#include "flow/exit_status.h"
#include "log/log.h"
#include "model/qx_downloader_model.h"
#include "system/glib_ptr.h"
#include "system/settings.h"
#include "system/ufile.h"
#include "transfer/async_launch.h"
#include "transfer/ui_task_dispatcher.h"

namespace {

// Lets the reporter's last batch and the log writer drain after the shutdown sequence.
constexpr auto kExitPause = std::chrono::milliseconds(1000);
// How long the end of the run waits for fire-and-forget jobs (the download-URL service's
// request, the conversion report) still running; after a signal, less.
constexpr unsigned kJobWaitMs = 10000;
constexpr unsigned kInterruptedJobWaitMs = 300;

void runHook(const std::function<void()>& hook) {
  if (hook)
    hook();
}

}  // namespace

std::string chooseLogFolder() {
  const std::string moduleDir = utility::ufile::getModuleDir();
  if (!moduleDir.empty() && utility::ufile::fileExists(moduleDir + "debug.txt"))
    return moduleDir;
  const std::string folder = utility::ufile::getAppDataDir() + "downloader/";
  if (!utility::ufile::fileExists(folder))
    utility::ufile::makeDir(folder);
  return folder;
}

int startUp(StartUpParameters parameters) {
  // No COM or socket library to start on this system.
  const std::string logFile = chooseLogFolder() + "downloader.log";
  common::setLogHook(common::defaultLogHook);
  UiTaskDispatcher::create(nullptr);
  common::initLog(logFile);
  KV_LOG("\r\n\r\n start run");

  QXDownloaderModel& model = QXDownloaderModel::instance();
  model.init(parameters.launchCommandLine.empty() ? nullptr : parameters.launchCommandLine.c_str());
  KV_LOG(
      "downloader start. version is : %s *******************************************************",
      utility::Settings::instance().getString("app", "build_label").c_str());

  runHook(parameters.hooks.initToolkitAndSkin);
  KV_LOG("duilibInit2 end");
  runHook(parameters.hooks.registerImageControl);
  runHook(parameters.hooks.applyScreenScale);
  runHook(parameters.hooks.prefetchPictures);

  const utility::GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  GMainLoop* rawLoop = loop.get();
  std::unique_ptr<QXDownloaderFrontEnd> frontEnd =
      parameters.makeFrontEnd(model, [rawLoop] { g_main_loop_quit(rawLoop); });

  int status = kExitAlreadyRunning;
  {
    QXDownloaderImpl impl(QXDownloaderImpl::Peers{model, *frontEnd, {}, {}, {}, {}, {}, {}, {}});
    if (impl.entrance()) {
      g_main_loop_run(loop.get());
      status = frontEnd->exitStatus();
      if (status == kExitInterrupted)
        impl.hurryShutdown();
    } else {
      status = impl.entranceExitStatus();
    }
  }
  // After a signal the run ends promptly: no pause, and jobs still talking to silent hosts are
  // not waited for beyond their bound.
  const bool interrupted = status == kExitInterrupted;
  if (!interrupted)
    std::this_thread::sleep_for(kExitPause);
  const bool jobsEnded =
      transfer::waitForAsyncJobs(interrupted ? kInterruptedJobWaitMs : kJobWaitMs);
  common::flushLog(std::chrono::seconds(2));
  if (!jobsEnded) {
    // Their threads may still use what static destructors would free: none of those run.
    std::fflush(nullptr);
    ::_exit(status);
  }
  return status;
}
