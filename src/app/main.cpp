// Entry point of the installer. The install workflow, the windows and the console front-end are
// wired in as they land; for now the program starts its foundation in the order the installer
// will (log folder, log, task dispatcher, settings, single-instance rule, UI loop), reports what
// it found and ends.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "log/log.h"
#include "system/named_mutex.h"
#include "system/os_version.h"
#include "system/settings.h"
#include "system/ufile.h"
#include "transfer/ui_task_dispatcher.h"

namespace {

// The single-instance mutex name, shared with the installer progress channel.
constexpr char kInstanceName[] = "{2266E930-7040-4A6B-B7C8-E44663785cdd}";

void printHelp() {
  std::printf(
      "usage: downloader [options] [apkurl=URL|name=NAME]\n"
      "\n"
      "  --help         show this text and exit\n"
      "  --version      print the build label and exit\n"
      "  --unattended   run without the window (the console front-end)\n");
}

// "debug.txt" beside the executable keeps the log there; otherwise it goes to the user's
// application-data folder, which is created when missing.
std::string chooseLogFolder() {
  const std::string moduleDir = utility::ufile::getModuleDir();
  if (!moduleDir.empty() && utility::ufile::fileExists(moduleDir + "debug.txt")) return moduleDir;
  std::string folder = utility::ufile::getAppDataDir() + "downloader/";
  if (!utility::ufile::fileExists(folder)) utility::ufile::makeDir(folder);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      printHelp();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("downloader %s\n",
                  utility::Settings().getString("app", "build_label").c_str());
      return 0;
    }
  }

  const std::string logFile = chooseLogFolder() + "downloader.log";
  common::setLogHook(common::defaultLogHook);
  UiTaskDispatcher::create(nullptr);
  common::initLog(logFile);
  KV_LOG("\r\n\r\n start run");
  const utility::Settings& settings = utility::Settings::instance();
  const std::string& label = settings.getString("app", "build_label");
  KV_LOG("downloader start. version is : %s *******************************************************",
         label.c_str());

  std::unique_ptr<utility::usystem::NamedMutex> instance =
      utility::usystem::createNamedMutex(kInstanceName, false, true);
  if (!instance) {
    KV_LOG("It's exist");
    std::fprintf(stderr, "downloader: another installer is already running for this user\n");
    common::flushLog(std::chrono::seconds(2));
    return 0;
  }
  KV_LOG("player path is %s", utility::ufile::getModuleDir().c_str());

  // The UI loop runs; the first posted task reports and ends it, as the workflow will later.
  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                 &g_main_loop_unref);
  UiTaskDispatcher::instance()->runOnUiThread([&] {
    const utility::usystem::OsName os = utility::usystem::getOsName();
    std::printf("Korvane online installer %s\n", label.c_str());
    std::printf("  system:    %s (%s)\n", os.name.c_str(),
                utility::usystem::is64BitOS() ? "64-bit" : "32-bit");
    std::printf("  log:       %s\n", logFile.c_str());
    std::printf("  downloads: %s\n", settings.getString("hosts", "download").c_str());
    std::printf("The install workflow is not part of this build yet; nothing was installed.\n");
    KV_LOG("foundation run ends");
    g_main_loop_quit(loop.get());
  });
  g_main_loop_run(loop.get());
  common::flushLog(std::chrono::seconds(2));
  return 0;
}
