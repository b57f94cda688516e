// Downloads one large file over HTTP(S) with libcurl in a few segments, each on its own worker
// thread into a part file of its own ("<target>.part<i>", see segment_plan.h), moves the cut
// while they run so that no slow or stalled connection sets the pace, retries failed segments
// once and assembles the parts into the target. Parts survive a failed or interrupted run; a
// later call with resume continues each part where it ends, as long as the state beside them
// names the same file (segment_driver.h does all of that; this class is its libcurl stack).
//
// Use: construct on the stack with the caller's context, set the public fields, call downloadFile
// once, destroy.
//
// Threads: downloadFile blocks its caller (never the UI thread) until every segment ended;
// progressCallback runs on the UI thread; lastErrorText from any thread. The context's
// cancellation stops the download from any thread.
#ifndef TRANSFER_MUL_CURL_DOWNLOADER_H_
#define TRANSFER_MUL_CURL_DOWNLOADER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/download_context.h"
#include "transfer/failure_cause.h"
#include "transfer/segment_driver.h"

namespace transfer {
class CurlSegmentFetcher;
}

class KVMulCurlDownloader {
 public:
  // Error codes left in downloadFile's errorCode; the detail is noted beside each.
  enum ErrorCode : int32_t {
    kErrorCrackUrl = -4,         // URL parser's code
    kErrorCreateTarget = -20,    // errno: the assembled part 0 cannot be renamed to the target
    kErrorOpenPart = -31,        // errno: a part cannot be opened or mapped for the merge
    kErrorWriteTarget = -32,     // errno: appending a part failed or was short
    kErrorCurlInit = -100,       // errno
    kErrorOpenPartWrite = -101,  // errno
    kErrorTransfer = -102,       // libcurl code
    kErrorHttpStatus = -103,     // HTTP status: not the range asked for (or outside 200..299)
  };

  // One segment's record (segment_driver.h).
  using KVMultiDownloadItemInfo = transfer::SegmentRecord;

  explicit KVMulCurlDownloader(transfer::DownloadContext context = {});
  ~KVMulCurlDownloader();
  KVMulCurlDownloader(const KVMulCurlDownloader&) = delete;
  KVMulCurlDownloader& operator=(const KVMulCurlDownloader&) = delete;

  // Fetches `url` into `path`. True when the target was assembled. False with the first failure in
  // errorCode/errorDetail, which stay as the caller set them when the size probe fails, the file
  // is under 1 MiB or the download was cancelled; lastFailure() has the cause in every case.
  bool downloadFile(const std::string& url,
                    const std::string& path,
                    bool resume,
                    int32_t& errorCode,
                    int32_t& errorDetail);

  // libcurl's text for the last segment transfer that failed with a libcurl error.
  std::string lastErrorText() const;
  // Why the last downloadFile failed (kind kNone after a success).
  const transfer::FailureCause& lastFailure() const;

  // Called on the UI thread every second while segments run: (percent, total bytes, bytes in the
  // part files), the byte counts clamped to the type's range. May be empty.
  std::function<void(int, unsigned long, unsigned long)> progressCallback;
  // True: the segment count comes from and goes to the process-wide in-memory value; false: the
  // context's store.
  bool useMemoryThreadCount = false;
  // Sent as Referer when not empty.
  std::string referer;
  // Replaces the default User-Agent when not empty.
  std::string userAgent;
  // Other addresses of the same file; one is used only when its probe finds the same size and
  // the same strong entity tag. The resume state stays the first address's.
  std::vector<std::string> mirrors;

  // How long downloadFile waits for the segment threads (default 10 hours).
  void setSegmentWaitForTesting(unsigned ms) { segmentWaitMs_ = ms; }

 private:
  transfer::DownloadContext context_;
  std::shared_ptr<transfer::CurlSegmentFetcher> fetcher_;
  std::unique_ptr<transfer::SegmentDriver> driver_;
  transfer::FailureCause noFailure_;
  unsigned segmentWaitMs_ = 36000000;
};

#endif  // TRANSFER_MUL_CURL_DOWNLOADER_H_
