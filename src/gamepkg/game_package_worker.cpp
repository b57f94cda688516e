/*
 * Downloads each listed game and installs it with the emulator's console tool on a worker thread.
 * run() first downloads every entry through downloadOne, which writes to a .tmp file and moves it
 * into place. It then shows the install step, runs the console tool for each package that arrived,
 * and makes the named game's launcher. Every report to the front-end goes through postToView, so
 * the view is touched only in tasks the poster queues on the UI thread. The shared cancellation
 * stops the running download and skips the later steps.
 */
#include "gamepkg/game_package_worker.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <utility>

#include "gamepkg/game_icon.h"
#include "gamepkg/game_names.h"
#include "gamepkg/game_shortcut.h"
#include "log/log.h"
#include "model/parameter_quoting.h"
#include "system/process.h"
#include "system/ufile.h"
#include "transfer/http_stack.h"
#include "transfer/mul_curl_downloader.h"
#include "transfer/mul_http_downloader.h"

namespace gamepkg {
namespace {

constexpr char kConsoleFile[] = "qxconsole.exe";

// 0 when the file is missing, so a missing file is taken as too small.
uint64_t fileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

template <typename Downloader>
bool downloadWith(const GamePackageInfo& description,
                  const std::string& path,
                  const transfer::DownloadContext& context,
                  const std::function<void(uint64_t, uint64_t)>& onProgress,
                  int32_t& errorCode,
                  int32_t& errorDetail) {
  Downloader downloader(context);
  downloader.referer = description.referer;
  downloader.userAgent = description.userAgent;
  downloader.useMemoryThreadCount = true;
  // The library gives total before received; the view gets them as (received, total).
  downloader.progressCallback = [onProgress](int, unsigned long total, unsigned long received) {
    if (onProgress)
      onProgress(received, total);
  };
  return downloader.downloadFile(description.downloadUrl, path, false, errorCode, errorDetail);
}

}  // namespace

GamePackageWorker::GamePackageWorker(Job job,
                                     UiPoster post,
                                     GameInstallView* view,
                                     Settings settings)
    : job_(std::move(job)),
      post_(std::move(post)),
      view_(view),
      settings_(settings),
      cancellation_(std::make_shared<transfer::Cancellation>()) {}

void GamePackageWorker::abort() {
  cancellation_->cancel();
}

void GamePackageWorker::postToView(std::function<void(GameInstallView&)> call) {
  GameInstallView* view = view_;
  // Captures the view pointer and the call, not the worker, so a queued task does not need the
  // worker alive.
  post_([view, call = std::move(call)] { call(*view); });
}

bool GamePackageWorker::_downloadApkByMultiThread(
    const GamePackageInfo& description,
    const std::string& path,
    const transfer::DownloadContext& context,
    const std::function<void(uint64_t, uint64_t)>& onProgress) {
  int32_t errorCode = 0;
  int32_t errorDetail = 0;
  // Each stack whose library is there gets its try: libcurl first, then libsoup.
  if (transfer::httpStackAvailable(transfer::HttpStack::kCurl)) {
    KV_LOG("download apk by multi curl");
    if (downloadWith<KVMulCurlDownloader>(description, path, context, onProgress, errorCode,
                                          errorDetail))
      return true;
    KV_LOG("download apk by multi curl error %d_%d. try http", errorCode, errorDetail);
    // A cancelled download is not retried with libsoup.
    if (context.cancellation && context.cancellation->isCancelled())
      return false;
  }
  if (!transfer::httpStackAvailable(transfer::HttpStack::kSoup)) {
    KV_LOG("download apk: no other HTTP library");
    return false;
  }
  // Reset so the log shows only libsoup's error codes.
  errorCode = 0;
  errorDetail = 0;
  if (downloadWith<KVMulHttpDownloader>(description, path, context, onProgress, errorCode,
                                        errorDetail))
    return true;
  KV_LOG("download apk by multi http error %d_%d", errorCode, errorDetail);
  return false;
}

std::string GamePackageWorker::consoleInstallParameters(const std::string& packagePath) {
  return "installapk --index 0 --filename \"" + parameter_quoting::insideDoubleQuotes(packagePath) +
         "\" --wait --hide";
}

bool GamePackageWorker::downloadOne(const GamePackageInfo& entry, std::string& reason) {
  // A game given by address alone has no name: its package file is then ".apk".
  if ((!entry.appName.empty() && !isSafeAppName(entry.appName)) ||
      (!entry.packageName.empty() && !isSafePackageName(entry.packageName))) {
    KV_LOG("game refused: application \"%s\", package \"%s\"", entry.appName.c_str(),
           entry.packageName.c_str());
    reason = kGameNameRefused;
    return false;
  }
  // With '/' and ".." refused above, the file stays directly in the install folder.
  const std::string packagePath = job_.installPath + entry.appName + ".apk";
  const std::string temporary = packagePath + ".tmp";
  // A stale .tmp from an earlier run is removed so its bytes never count toward the size check.
  utility::ufile::removeFile(temporary);
  KV_LOG("apkPath:%s", packagePath.c_str());
  transfer::DownloadContext context;
  context.cancellation = cancellation_;
  const bool downloaded = _downloadApkByMultiThread(
      entry, temporary, context, [this](uint64_t received, uint64_t total) {
        postToView([received, total](GameInstallView& view) {
          view.onGameDownloadProgress(received, total);
        });
      });
  const uint64_t size = fileSize(temporary);
  KV_LOG("apk size:%ld", static_cast<long>(size));
  if (!downloaded) {
    // A package an earlier run left whole still installs.
    if (fileSize(packagePath) >= kMinPackageBytes) {
      KV_LOG("download failed; installing the package an earlier run left: %s",
             packagePath.c_str());
      utility::ufile::removeFile(temporary);
      return true;
    }
    reason = kGameDownloadFailed;
    return false;
  }
  // A completed download under 1048576 bytes is refused: 1048575 bytes fails, 1048576 passes.
  if (size < kMinPackageBytes) {
    reason = kGamePackageTooSmall;
    return false;
  }
  // Replaces an older package, and copying is allowed when a plain rename cannot place the file.
  if (!utility::ufile::moveFile(
          temporary, packagePath,
          utility::ufile::MOVEFILE_REPLACE_EXISTING | utility::ufile::MOVEFILE_COPY_ALLOWED)) {
    reason = kGamePackageNotPlaced;
    return false;
  }
  return true;
}

void GamePackageWorker::run() {
  int failures = 0;
  std::vector<const GamePackageInfo*> downloaded;
  for (const GamePackageInfo& entry : job_.entries) {
    postToView([entry](GameInstallView& view) { view.onGamePackageStarted(entry); });
    // Preset so an entry skipped by cancellation is reported with the closing reason; downloadOne
    // overwrites it on its own failures.
    std::string reason = kGameInstallerClosing;
    if (!cancellation_->isCancelled() && downloadOne(entry, reason)) {
      // Pointers into job_.entries stay valid because the list is not changed while run works.
      downloaded.push_back(&entry);
      continue;
    }
    ++failures;
    KV_LOG("game %s not installed: %s", entry.appName.c_str(), reason.c_str());
    postToView([entry, reason](GameInstallView& view) { view.onGamePackageFailed(entry, reason); });
  }

  postToView([](GameInstallView& view) { view.onGameInstallStarted(); });
  // Blocks the worker so the install display is seen before the console tool starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(settings_.installDisplayMs));

  std::string lastPackage;
  bool namedGameInstalled = false;
  const std::string console = job_.installPath + kConsoleFile;
  for (const GamePackageInfo* entry : downloaded) {
    const std::string packagePath = job_.installPath + entry->appName + ".apk";
    // Each run waits up to consoleWaitMs (120000 ms by default); after a cancel no further tool
    // run starts and the game is reported failed.
    const bool installed = !cancellation_->isCancelled() &&
                           utility::process::execute(console, consoleInstallParameters(packagePath),
                                                     false, settings_.consoleWaitMs);
    if (!installed) {
      ++failures;
      KV_LOG("console install of %s failed or outlived its wait", packagePath.c_str());
      postToView([entry = *entry](GameInstallView& view) {
        view.onGamePackageFailed(entry, kGameConsoleToolFailed);
      });
      continue;
    }
    // The last game installed, in list order, becomes the one the emulator starts with.
    lastPackage = entry->packageName;
    namedGameInstalled = namedGameInstalled || entry->packageName == job_.packageName;
    postToView([entry = *entry](GameInstallView& view) { view.onGameInstalled(entry); });
  }

  // A launcher for a game that is not in the emulator would start nothing.
  if (namedGameInstalled) {
    // The icon lands in the folder known when the service answered; the user may have chosen
    // another one since.
    if (!utility::ufile::fileExists(gameIconPath(job_.installPath, job_.appName)))
      fetchGameIcon(
          job_.installPath, job_.appName, job_.iconUrl, &downloadIconFile,
          [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    createApkShortCut(job_.installPath, job_.appName, job_.packageName);
  }
  // Sent in every case, even with every game failed, so the front-end always gets its end.
  postToView([lastPackage, failures](GameInstallView& view) {
    view.onGameFlowFinished(lastPackage, failures);
  });
}

}  // namespace gamepkg
