// Package acquisition: reuse a verified package, or download it on the download thread through
// up to four attempts, verify it, and hand it to the window.
#include "model/qx_downloader_model.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "log/log.h"
#include "model/config_imp.h"
#include "system/package_signature.h"
#include "system/settings.h"
#include "system/ufile.h"
#include "telemetry/conversion_report.h"
#include "telemetry/event_catalogue.h"
#include "transfer/async_launch.h"
#include "transfer/download_context.h"
#include "transfer/function_runable.h"
#include "transfer/http_stack.h"
#include "transfer/member_func_runable.h"
#include "transfer/mirror_addresses.h"
#include "transfer/mul_curl_downloader.h"
#include "transfer/mul_http_downloader.h"

namespace {

constexpr unsigned kDefaultUrlPeriodMs = 1000;
constexpr unsigned kOfflineDelayMs = 1000;
constexpr char kReleaseInstallerPath[] = "/download/release/kvinst9.0.exe";

// What a refused package tells the user.
transfer::FailureCause signatureFailure(utility::PackageSignatureStatus status) {
  transfer::FailureCause cause;
  switch (status) {
    case utility::PackageSignatureStatus::kValid:
      break;
    case utility::PackageSignatureStatus::kNoTrailer:
      cause.kind = transfer::FailureKind::kSignatureMissing;
      break;
    case utility::PackageSignatureStatus::kSignerNotFound:
    case utility::PackageSignatureStatus::kNoTrustedPublishers:
    case utility::PackageSignatureStatus::kUntrustedSigner:
      cause.kind = transfer::FailureKind::kSignatureUntrustedPublisher;
      break;
    case utility::PackageSignatureStatus::kBadTrailer:
    case utility::PackageSignatureStatus::kBadSignatureBlock:
    case utility::PackageSignatureStatus::kBadSignature:
      cause.kind = transfer::FailureKind::kSignatureContentChanged;
      break;
    case utility::PackageSignatureStatus::kUnreadable:
      cause.kind = transfer::FailureKind::kOther;
      break;
  }
  return cause;
}

int clampToInt(unsigned long value) {
  return value > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// A package runs only after it verified: the execute bit follows the read bits, never more.
bool makeExecutable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return false;
  mode_t mode = info.st_mode & 07777;
  if (mode & S_IRUSR)
    mode |= S_IXUSR;
  if (mode & S_IRGRP)
    mode |= S_IXGRP;
  if (mode & S_IROTH)
    mode |= S_IXOTH;
  return ::chmod(path.c_str(), mode) == 0;
}

}  // namespace

std::string QXDownloaderModel::packageFilePath() const {
  return config_.packageFilePath(installPath_, versionCode_);
}

void QXDownloaderModel::reportConversion(int conversionType) {
  if (clickId_.empty())
    return;
  // A network request: never on the UI thread, which calls this when the download starts.
  transfer::launchAsync([clickId = clickId_, conversionType] {
    telemetry::reportBaiduActivity(clickId, conversionType);
  });
}

void QXDownloaderModel::startDownloadPlayerEx() {
  workflowState_.store(kDownloading);
  if (!versionedInstallerUrl_.empty()) {
    events::downloaderStartInstallSuccess();
    realDownloadPlayer();
    reportConversion(telemetry::kConversionDownloadStarted);
    return;
  }
  KV_LOG("start downloader. bug getting player url");
  defaultUrlTimer_.stop();
  defaultUrlTimer_.start(kDefaultUrlPeriodMs, makeFunctionRunable([this] { onDefaultUrlTick(); }));
}

void QXDownloaderModel::onDefaultUrlTick() {
  ++defaultUrlTicks_;
  // The record may still be on its way on the very first tick.
  if (defaultUrlTicks_ == 1 && versionedInstallerUrl_.empty())
    return;
  if (versionedInstallerUrl_.empty() || installerUrl_.empty()) {
    versionedInstallerUrl_ = config_.defaultInstallerUrl();
    installerUrl_ = versionedInstallerUrl_;
  }
  realDownloadPlayer();
  defaultUrlTimer_.stop();
}

void QXDownloaderModel::realDownloadPlayer() {
  // Verifying a reused package reads all of it: that happens on the download thread too.
  downloadThread_.stop(TaskThread::kWaitForever);
  downloadThread_.start(makeMemberRunable(this, &QXDownloaderModel::_threadDownloadPlayer,
                                          &QXDownloaderModel::_abortDownloadPlayer));
}

void QXDownloaderModel::_threadDownloadPlayer() {
  // The lines about a package already present keep the name they always had.
  constexpr char kReuseLogName[] = "QXDownloaderModel::realDownloadPlayer";
  const std::string package = packageFilePath();
  auto postFailure = [this] {
    KV_LOG_AS("QXDownloaderModel::_threadDownloadPlayer", "download failure %s",
              transfer::failureFields(attemptFailure_).c_str());
    postToUi([this, cause = attemptFailure_] {
      downloadFailure_ = cause;
      if (observer_)
        observer_->onDownloadFailed();
      environment_.reportDownloadFail(events::kReasonDownloadFail);
    });
  };
  // Without a publisher to chain to, no package can pass: say so instead of downloading (and a
  // package already here is kept for a run that has one).
  std::shared_ptr<transfer::Cancellation> cancel;
  {
    std::lock_guard<std::mutex> lock(attemptMutex_);
    // A run after shutdown began is cancelled from its start.
    downloadCancel_ = std::make_shared<transfer::Cancellation>();
    if (isQuitting() || downloadThread_.isStopRequested())
      downloadCancel_->cancel();
    cancel = downloadCancel_;
  }
  attemptFailure_ = {};
  if (!utility::checkTrustedPublishersSetting(
          config_.settings().getString("package", "trusted_publishers"))) {
    KV_LOG("no trusted publisher, nothing downloaded");
    attemptFailure_.kind = transfer::FailureKind::kSignatureUntrustedPublisher;
    postFailure();
    return;
  }
  if (!utility::ufile::fileExists(package)) {
    KV_LOG_AS(kReuseLogName, "no cache");
  } else {
    KV_LOG_AS(kReuseLogName, "installer has downloaded");
    if (verifyPackageSignature(package) && makeExecutable(package)) {
      KV_LOG_AS(kReuseLogName, "file sign ok");
      postToUi([this] {
        if (observer_)
          observer_->onDownloaded();
      });
      return;
    }
    utility::ufile::removeFile(package);
  }

  // The HTTP libraries are opened here, on the download thread, the first time a run needs them.
  if (!transfer::anyHttpStackAvailable()) {
    KV_LOG("no HTTP library: nothing can be downloaded");
    attemptFailure_.kind = transfer::FailureKind::kNoHttpLibrary;
    postFailure();
    return;
  }
  KV_LOG("_threadDownloadPlayer by ie");
  if (!utility::ufile::fileExists(installPath_))
    utility::ufile::makeDir(installPath_);
  if (!environment_.isOnline())
    downloadThread_.waitForStop(kOfflineDelayMs);

  // An attempt counts only when its package verifies; one that does not is deleted, so that
  // the next address gets its chance and nothing unverified is ever left to install.
  auto verified = [&](bool downloaded) {
    if (!downloaded || isQuitting())
      return downloaded;
    const utility::PackageSignatureStatus status = utility::checkPackageSignature(
        package, config_.settings().getString("package", "trusted_publishers"));
    if (status == utility::PackageSignatureStatus::kValid && makeExecutable(package))
      return true;
    KV_LOG_AS("QXDownloaderModel::_threadDownloadPlayer", "downloaded package refused: %s (%s)",
              package.c_str(), utility::packageSignatureStatusText(status));
    if (!attemptFailure_.failed())
      attemptFailure_ = status == utility::PackageSignatureStatus::kValid
                            ? transfer::fileFailure(errno)
                            : signatureFailure(status);
    utility::ufile::removeFile(package);
    return false;
  };

  struct Attempt {
    Stack stack;
    const std::string& url;
    bool resume;
    // Logged before the attempt starts; the first one was announced above.
    const char* announcement;
  };
  const Attempt attempts[] = {
      {Stack::kSoup, versionedInstallerUrl_, !versionCode_.empty(), nullptr},
      {Stack::kSoup, installerUrl_, true, "download by spare"},
      {Stack::kCurl, versionedInstallerUrl_, true, "download by curl"},
      {Stack::kCurl, installerUrl_, true, "download by curl spare"},
  };
  bool success = false;
  for (const Attempt& attempt : attempts) {
    if (attempt.announcement)
      KV_LOG("%s", attempt.announcement);
    // An attempt whose library is missing runs on the other stack, so the four keep their order.
    const std::optional<transfer::HttpStack> carrier = transfer::carrierFor(
        attempt.stack == Stack::kSoup ? transfer::HttpStack::kSoup : transfer::HttpStack::kCurl);
    if (!carrier)
      break;
    success = verified(*carrier == transfer::HttpStack::kSoup
                           ? downloadAttempt<KVMulHttpDownloader>(attempt.url, attempt.resume)
                           : downloadAttempt<KVMulCurlDownloader>(attempt.url, attempt.resume));
    // A cancelled run (restarted, or shutting down) would only see every later attempt end at
    // once.
    if (success || isQuitting() || cancel->isCancelled())
      break;
  }
  if (isQuitting())
    return;

  if (success) {
    postToUi([this] {
      if (observer_)
        observer_->onDownloaded();
    });
  } else {
    postFailure();
  }
  KV_LOG("download finished, success = %d,", success ? 1 : 0);
}

template <typename Downloader>
bool QXDownloaderModel::downloadAttempt(const std::string& url, bool resume) {
  constexpr Stack stack =
      std::is_same_v<Downloader, KVMulCurlDownloader> ? Stack::kCurl : Stack::kSoup;
  std::shared_ptr<transfer::Cancellation> cancel;
  {
    std::lock_guard<std::mutex> lock(attemptMutex_);
    cancel = downloadCancel_;
  }
  Downloader downloader(transfer::DownloadContext{this, cancel});
  downloader.progressCallback = [this, stack](int percent, unsigned long total,
                                              unsigned long received) {
    onDownloadProgress(stack, percent, total, received);
  };
  downloader.useMemoryThreadCount = false;
  downloader.mirrors =
      transfer::mirrorAddresses(url, config_.settings().getString("hosts", "download_mirrors"));
  // downloadFile's codes; lastFailure() tells the same failure with its kind.
  int32_t errorCode = 0;
  int32_t errorDetail = 0;
  const bool result =
      downloader.downloadFile(url, packageFilePath(), resume, errorCode, errorDetail);
  if (!result && !attemptFailure_.failed())
    attemptFailure_ = downloader.lastFailure();
  return result;
}

bool QXDownloaderModel::_downloadByHttpMultiThread(const std::string& url, bool resume) {
  return downloadAttempt<KVMulHttpDownloader>(url, resume);
}

bool QXDownloaderModel::_downloadByCurlMultiThread(const std::string& url) {
  return downloadAttempt<KVMulCurlDownloader>(url, true);
}

void QXDownloaderModel::_abortDownloadPlayer() {
  std::lock_guard<std::mutex> lock(attemptMutex_);
  if (downloadCancel_)
    downloadCancel_->cancel();
}

void QXDownloaderModel::onDownloadProgress(Stack stack,
                                           int percent,
                                           unsigned long total,
                                           unsigned long received) {
  int& lastPercent = stack == Stack::kSoup ? lastSoupPercent_ : lastCurlPercent_;
  if (percent != lastPercent) {
    if (stack == Stack::kSoup)
      KV_LOG("wininet progress %d", percent);
    else
      KV_LOG("curl progress %d", percent);
    lastPercent = percent;
  }
  if (observer_)
    observer_->onDownloadProgress(percent, clampToInt(received), clampToInt(total));
  if (installPath_ != recordedDownloadFolder_ && config_.setDownloadingVersion(installPath_))
    recordedDownloadFolder_ = installPath_;
}

bool QXDownloaderModel::verifyPackageSignature(const std::string& path) const {
  return utility::verifyPackageSignature(
      path, config_.settings().getString("package", "trusted_publishers"));
}

std::string QXDownloaderModel::browserDownloadUrl() const {
  std::string url = !installerUrl_.empty() ? installerUrl_ : versionedInstallerUrl_;
  if (url.empty())
    url = config_.settings().getString("hosts", "release") + kReleaseInstallerPath;
  if (openid_.empty())
    return url;

  const std::size_t mark = url.find('?');
  const std::string path = url.substr(0, mark);
  const std::string query = mark == std::string::npos ? std::string() : url.substr(mark);
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  name = name.substr(0, name.find(".exe"));
  for (char& c : name) {
    if (c == '_')
      c = '-';
  }
  return path + query + (query.empty() ? "?" : "&") + "n=" + name + "_kv_" + openid_ + "_kv.exe";
}

void QXDownloaderModel::setDeletePackageByExist() {
  KV_LOG("delete package");
  deletePackage_.store(true);
}
