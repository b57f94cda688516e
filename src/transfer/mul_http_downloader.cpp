/*
 * Plugs a libsoup segment fetcher into the shared segment driver and also exposes its size probe
 * and header builder. The static profile differs from the libcurl stack's: a one-byte size floor,
 * complete parts not counted, and timeouts reported as body-read failures with GIO's timed-out
 * code. makeFetcher builds a new fetcher on every use, so no fetcher outlives a call. The
 * cancellation is created lazily and stored in the context. getFileSize and downloadFile therefore
 * share it, and one cancel stops both. downloadFile replaces the driver on each call, so
 * lastFailure always speaks of the latest download.
 */
#include "transfer/mul_http_downloader.h"

#include <gio/gio.h>

#include <utility>

#include "transfer/soup_segment_fetcher.h"

namespace {

const transfer::StackProfile& soupProfile() {
  // Built once on first use and handed by reference to every fetcher and driver, so it must
  // outlive them.
  static const transfer::StackProfile profile = [] {
    transfer::StackProfile p;
    p.downloadFileLog = "KVMulHttpDownloader::downloadFile";
    p.probeLog = "KVMulHttpDownloader::getFileSize";
    p.segmentLog = "KVMulHttpDownloader::_threadItemDownload";
    p.startLine = "multi download start cache:%d";
    p.segmentStartLine = "thread start download %s";
    p.failedSegmentLine = "error %s recved:%llu";
    p.verdictLine = "download error %d_%d  %s recved:%llu";
    // A floor of one byte, against the libcurl stack's 1 MiB.
    p.minFileSize = 1;
    // Only segments that transfer count what they find on disk.
    p.countsCompletePart = false;
    p.httpStatusCode = KVMulHttpDownloader::kErrorHttpStatus;
    // A timeout counts as a body-read failure, and its detail is GIO's timed-out code, which keeps
    // kErrorReadBody's detail a GError code.
    p.timeoutCode = KVMulHttpDownloader::kErrorReadBody;
    p.timeoutDetail = G_IO_ERROR_TIMED_OUT;
    p.mergeCodes = {KVMulHttpDownloader::kErrorCreateTarget,
                    KVMulHttpDownloader::kErrorMergeOpenPart,
                    KVMulHttpDownloader::kErrorMergeWrite,
                    "open part error",
                    "map part error",
                    "write part error"};
    return p;
  }();
  return profile;
}

// Positional initialisation: this order must match the members of SoupSegmentFetcher::Codes one
// for one.
const transfer::SoupSegmentFetcher::Codes kFetchCodes{
    KVMulHttpDownloader::kErrorProbe,       KVMulHttpDownloader::kErrorOpen,
    KVMulHttpDownloader::kErrorCrack,       KVMulHttpDownloader::kErrorConnect,
    KVMulHttpDownloader::kErrorOpenRequest, KVMulHttpDownloader::kErrorSendRequest,
    KVMulHttpDownloader::kErrorQuery,       KVMulHttpDownloader::kErrorHttpStatus,
    KVMulHttpDownloader::kErrorOpenPart,    KVMulHttpDownloader::kErrorReadBody,
    KVMulHttpDownloader::kErrorWritePart,   KVMulHttpDownloader::kErrorCreatePart};

// Reads referer and userAgent at the time of the call, so the fields set just before getFileSize
// or downloadFile apply.
std::shared_ptr<transfer::SoupSegmentFetcher> makeFetcher(const std::string& referer,
                                                          const std::string& userAgent) {
  return std::make_shared<transfer::SoupSegmentFetcher>(soupProfile(), kFetchCodes, referer,
                                                        userAgent);
}

}  // namespace

KVMulHttpDownloader::KVMulHttpDownloader(transfer::DownloadContext context)
    : context_(std::move(context)) {}

KVMulHttpDownloader::~KVMulHttpDownloader() = default;

// Stored in the context, so a getFileSize followed by a downloadFile both watch the same flag.
transfer::Cancellation& KVMulHttpDownloader::cancellation() {
  if (!context_.cancellation)
    context_.cancellation = std::make_shared<transfer::Cancellation>();
  return *context_.cancellation;
}

void KVMulHttpDownloader::buildHeaders(HeaderSet& headers,
                                       const std::string& referer,
                                       const std::string& userAgent) {
  // No state of its own; the fetcher's builder does all the work.
  transfer::SoupSegmentFetcher::buildHeaders(headers, referer, userAgent);
}

bool KVMulHttpDownloader::getFileSize(const std::string& url,
                                      uint64_t& size,
                                      int32_t& errorCode,
                                      int32_t& errorDetail) {
  // The fetcher is a temporary that is destroyed at the end of this statement; only the copied
  // ProbeResult outlives it.
  const transfer::ProbeResult probe = makeFetcher(referer, userAgent)->probe(url, cancellation());
  // size is written whether or not the probe succeeded, but the error outputs change only on
  // failure.
  size = probe.size;
  if (!probe.ok) {
    errorCode = probe.failure.code;
    errorDetail = probe.failure.detail;
  }
  return probe.ok;
}

bool KVMulHttpDownloader::downloadFile(const std::string& url,
                                       const std::string& path,
                                       bool resume,
                                       int32_t& errorCode,
                                       int32_t& errorDetail) {
  // A new driver replaces the one from an earlier call, so lastFailure reports only the latest
  // download.
  driver_ =
      std::make_unique<transfer::SegmentDriver>(makeFetcher(referer, userAgent), soupProfile());
  driver_->progressCallback = progressCallback;
  driver_->segmentWaitMs = segmentWaitMs_;
  driver_->mirrors = mirrors;
  return driver_->downloadFile(url, path, resume,
                               transfer::segmentCountStoreFor(context_, useMemoryThreadCount),
                               cancellation(), errorCode, errorDetail);
}

const transfer::FailureCause& KVMulHttpDownloader::lastFailure() const {
  // Before any downloadFile, this returns the default-constructed member.
  return driver_ ? driver_->lastFailure() : noFailure_;
}
