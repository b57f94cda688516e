// The game worker (_threadDownloadApk): downloads every game of the list into the install
// folder ("<app name>.apk", through "<app name>.apk.tmp"), installs the ones that arrived whole
// with the emulator's console tool, makes the game's launcher and hands the emulator's start
// back to the front-end.
//
// A game whose name is refused, whose download failed or came under 1 MiB, or whose console
// run failed or outlived its wait, is reported as failed and is neither installed nor started;
// the worker goes on with the next one and always ends with onGameFlowFinished.
//
// Threads: run() on the front-end's game TaskThread; every view call arrives on the UI thread
// through the poster the front-end gives, which drops them once the front-end is gone. abort()
// from any thread cancels the download in progress and the games not yet begun.
#ifndef GAMEPKG_GAME_PACKAGE_WORKER_H_
#define GAMEPKG_GAME_PACKAGE_WORKER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/game_package_info.h"
#include "system/text_marker.h"
#include "transfer/cancellation.h"
#include "transfer/download_context.h"
#include "transfer/runable.h"

namespace gamepkg {

// Why a game is not installed: the reasons onGamePackageFailed gives. English and marked for the
// console's catalogues; a view that speaks another language looks the reason up.
inline constexpr char kGameNameRefused[] = N_("its name is not allowed");
inline constexpr char kGameDownloadFailed[] = N_("its download failed");
// The size is in the log.
inline constexpr char kGamePackageTooSmall[] = N_("the package is too small");
inline constexpr char kGamePackageNotPlaced[] = N_("the package could not be put in place");
inline constexpr char kGameInstallerClosing[] = N_("the installer is closing");
inline constexpr char kGameConsoleToolFailed[] =
    N_("the emulator's console tool did not install it");

// What the front-end shows of the worker. UI thread.
class GameInstallView {
 public:
  virtual ~GameInstallView() = default;
  // A game's turn begins (the front-end's package counter grows by one).
  virtual void onGamePackageStarted(const GamePackageInfo& entry) = 0;
  // Bytes of the running download (every second while it runs).
  virtual void onGameDownloadProgress(uint64_t received, uint64_t total) = 0;
  // A game that will not be installed, and why (one of the reasons above).
  virtual void onGamePackageFailed(const GamePackageInfo& entry, const std::string& reason) = 0;
  // The downloads are over; the console tool runs next.
  virtual void onGameInstallStarted() = 0;
  virtual void onGameInstalled(const GamePackageInfo& entry) = 0;
  // The end: start the emulator with "package=<lastPackage>" (empty when none was installed)
  // and close. `failures` counts the games reported failed.
  virtual void onGameFlowFinished(const std::string& lastPackage, int failures) = 0;
};

// Queues a task on the UI thread on the front-end's behalf.
using UiPoster = std::function<void(std::function<void()>)>;

class GamePackageWorker final : public Runable {
 public:
  struct Job {
    std::string installPath;               // ends with '/'
    std::vector<GamePackageInfo> entries;  // copied on the UI thread
    // The game the service named, for its launcher (empty when none).
    std::string appName;
    std::string packageName;
    std::string iconUrl;
  };
  struct Settings {
    unsigned consoleWaitMs = 120000;
    // The pause after the install display is shown, before the console tool runs.
    unsigned installDisplayMs = 500;
  };

  // `view` is only used inside tasks given to `post`.
  GamePackageWorker(Job job, UiPoster post, GameInstallView* view, Settings settings);
  GamePackageWorker(Job job, UiPoster post, GameInstallView* view)
      : GamePackageWorker(std::move(job), std::move(post), view, Settings()) {}

  // _threadDownloadApk.
  void run() override;
  void abort() override;

  // Downloads `description` into `path`: the libcurl segmented downloader, then the libsoup one
  // (Referer and User-Agent of the description; in-memory segment count; no resume).
  // `onProgress` runs on the UI thread with (received, total). Blocks; worker thread.
  static bool _downloadApkByMultiThread(const GamePackageInfo& description,
                                        const std::string& path,
                                        const transfer::DownloadContext& context,
                                        const std::function<void(uint64_t, uint64_t)>& onProgress);

  // "installapk --index 0 --filename "<path>" --wait --hide", the path one argument whatever
  // it holds.
  static std::string consoleInstallParameters(const std::string& packagePath);

  // The smallest package taken for a game, in bytes (1 MiB).
  static constexpr uint64_t kMinPackageBytes = 1048576;

 private:
  // Downloads one game; true when "<app name>.apk" is in place.
  bool downloadOne(const GamePackageInfo& entry, std::string& reason);
  void postToView(std::function<void(GameInstallView&)> call);

  Job job_;
  UiPoster post_;
  GameInstallView* view_;
  Settings settings_;
  std::shared_ptr<transfer::Cancellation> cancellation_;
};

}  // namespace gamepkg

#endif  // GAMEPKG_GAME_PACKAGE_WORKER_H_
