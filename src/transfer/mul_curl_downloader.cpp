/*
 * Plugs a libcurl segment fetcher into the shared segment driver and hands one download to it. A
 * lazily built static profile holds the log names and format lines, the 1 MiB floor, the status
 * and timeout codes and the merge codes. kFetchCodes maps the fetcher's failure points to this
 * class's error codes. downloadFile makes a fresh fetcher and driver on each call, copies the
 * public fields into the driver, and makes sure a cancellation exists before the blocking call.
 * lastErrorText and lastFailure read from the fetcher and driver that remain after the call.
 */
#include "transfer/mul_curl_downloader.h"

#include <curl/curl.h>

#include <utility>

#include "transfer/curl_segment_fetcher.h"

namespace {

const transfer::StackProfile& curlProfile() {
  // Built once on first use. Both the fetcher and the driver are given this same reference, so it
  // must outlive them, which a function-local static does.
  static const transfer::StackProfile profile = [] {
    transfer::StackProfile p;
    p.downloadFileLog = "KVMulCurlDownloader::downloadFile";
    p.probeLog = "KVMulCurlDownloader::downloadFile";
    p.segmentLog = "KVMulCurlDownloader::_threadItemDownload";
    p.segmentStartLine = "start download %s";
    p.failedSegmentLine = "error %s";
    p.verdictLine = "download error %d %d %s";
    // 1048576 bytes is 1 MiB; files below this floor fail without touching errorCode.
    p.minFileSize = 1048576;
    // True: a part that is already complete on disk still adds its bytes to the downloaded count;
    // see PartScheduler::start.
    p.countsCompletePart = true;
    p.httpStatusCode = KVMulCurlDownloader::kErrorHttpStatus;
    p.timeoutCode = KVMulCurlDownloader::kErrorTransfer;
    // libcurl's own timeout code goes with kErrorTransfer, whose detail is always a libcurl code.
    p.timeoutDetail = CURLE_OPERATION_TIMEDOUT;
    p.mergeCodes = {KVMulCurlDownloader::kErrorCreateTarget,
                    KVMulCurlDownloader::kErrorOpenPart,
                    KVMulCurlDownloader::kErrorWriteTarget,
                    "open file error",
                    "write file error",
                    "write file error"};
    return p;
  }();
  return profile;
}

// Positional initialisation, so this order must follow the members of CurlSegmentFetcher::Codes.
const transfer::CurlSegmentFetcher::Codes kFetchCodes{
    KVMulCurlDownloader::kErrorCrackUrl, KVMulCurlDownloader::kErrorCurlInit,
    KVMulCurlDownloader::kErrorOpenPartWrite, KVMulCurlDownloader::kErrorTransfer,
    KVMulCurlDownloader::kErrorHttpStatus};

}  // namespace

KVMulCurlDownloader::KVMulCurlDownloader(transfer::DownloadContext context)
    : context_(std::move(context)) {}

KVMulCurlDownloader::~KVMulCurlDownloader() = default;

bool KVMulCurlDownloader::downloadFile(const std::string& url,
                                       const std::string& path,
                                       bool resume,
                                       int32_t& errorCode,
                                       int32_t& errorDetail) {
  // Kept as a member, and not only inside the driver, so that lastErrorText can still reach it
  // after downloadFile returns.
  fetcher_ = std::make_shared<transfer::CurlSegmentFetcher>(curlProfile(), kFetchCodes, referer,
                                                            userAgent);
  driver_ = std::make_unique<transfer::SegmentDriver>(fetcher_, curlProfile());
  driver_->progressCallback = progressCallback;
  driver_->segmentWaitMs = segmentWaitMs_;
  // The fields are copied at this point, so changing them once the call has started has no effect.
  driver_->mirrors = mirrors;
  transfer::SegmentCountStore& counts =
      transfer::segmentCountStoreFor(context_, useMemoryThreadCount);
  // Without a cancellation from the caller, a new one is made here. Nothing outside this object
  // then holds it.
  if (!context_.cancellation)
    context_.cancellation = std::make_shared<transfer::Cancellation>();
  return driver_->downloadFile(url, path, resume, counts, *context_.cancellation, errorCode,
                               errorDetail);
}

std::string KVMulCurlDownloader::lastErrorText() const {
  // Empty before the first downloadFile.
  return fetcher_ ? fetcher_->lastErrorText() : std::string();
}

const transfer::FailureCause& KVMulCurlDownloader::lastFailure() const {
  // Before any downloadFile, this returns the default-constructed member.
  return driver_ ? driver_->lastFailure() : noFailure_;
}
