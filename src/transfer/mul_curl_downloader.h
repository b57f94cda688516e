// Downloads one large file over HTTP(S) with libcurl in a few segments, each on its own worker
// thread into a part file of its own ("<target>.part<i>", see segment_plan.h), retries failed
// segments once and concatenates the parts into the target. Parts survive a failed or
// interrupted run; a later call with resume continues each segment where its part ends.
//
// Use: construct on the stack, set the public fields, call downloadFile once, destroy.
//
// Threads: downloadFile blocks its caller (never the UI thread) until every segment ended;
// progressCallback runs on the UI thread; abort and lastErrorText from any thread. Segment
// threads share only what they own together with the call (a thread that outlives the call's
// 10-hour wait is aborted and left with its own references).
#ifndef TRANSFER_MUL_CURL_DOWNLOADER_H_
#define TRANSFER_MUL_CURL_DOWNLOADER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transfer/task_thread.h"
#include "transfer/ui_timer.h"

class KVMulCurlDownloader {
 public:
  // Error codes left in downloadFile's errorCode; the detail is noted beside each.
  enum ErrorCode : int32_t {
    kErrorCrackUrl = -4,         // URL parser's code
    kErrorCreateTarget = -20,    // errno
    kErrorOpenPart = -31,        // errno: a part cannot be opened or mapped for the merge
    kErrorWriteTarget = -32,     // errno: appending a part failed or was short
    kErrorCurlInit = -100,       // errno
    kErrorOpenPartWrite = -101,  // errno
    kErrorTransfer = -102,       // libcurl code
    kErrorHttpStatus = -103,     // HTTP status: not the range asked for (or outside 200..299)
  };

  // One segment's record; made by downloadFile and shared with the task running it. Written only
  // by the thread running the segment, read by downloadFile after that thread ended. (The segment's
  // TaskThread is kept by downloadFile beside the record, so that the record never owns the task
  // that owns it.)
  struct KVMultiDownloadItemInfo {
    std::string url;
    std::string partPath;
    uint64_t startPos = 0;
    uint64_t endPos = 0;  // inclusive
    // Bytes the part held when the segment's transfer began.
    uint64_t cachedSize = 0;
    // Bytes this segment's transfers appended to the part (counted in downloadedSize).
    uint64_t writtenSize = 0;
    int32_t errorCode = 0;
    int32_t errorDetail = 0;
    bool done = false;
    // Set by the abort hook (any thread); the transfer ends at its next progress check.
    std::atomic<bool> aborted{false};
  };

  KVMulCurlDownloader();
  ~KVMulCurlDownloader();
  KVMulCurlDownloader(const KVMulCurlDownloader&) = delete;
  KVMulCurlDownloader& operator=(const KVMulCurlDownloader&) = delete;

  // Fetches `url` into `path`. True when the target was assembled, or when the application is
  // quitting and nothing failed (the merge is then skipped). False with the first failure in
  // errorCode/errorDetail, which stay as the caller set them when the size probe fails or the
  // file is under 1 MiB.
  bool downloadFile(const std::string& url,
                    const std::string& path,
                    bool resume,
                    int32_t& errorCode,
                    int32_t& errorDetail);

  // libcurl's text for the last segment transfer that failed with a libcurl error.
  std::string lastErrorText() const;

  // Ends the running transfers promptly (they fail with -102) and skips the retry pass. For the
  // owner's own abort hook; any thread, does not block.
  void abort();

  // Called on the UI thread every second while segments run: (percent, total bytes, bytes in the
  // part files), the byte counts clamped to the type's range. May be empty.
  std::function<void(int, unsigned long, unsigned long)> progressCallback;
  // True: the segment count comes from and goes to the process-wide in-memory value; false: the
  // persisted store (download_environment.h).
  bool useMemoryThreadCount = false;
  // Sent as Referer when not empty.
  std::string referer;
  // Replaces the default User-Agent when not empty.
  std::string userAgent;

  // How long downloadFile waits for the segment threads (default 10 hours).
  void setSegmentWaitForTesting(unsigned ms) { segmentWaitMs_ = ms; }

 private:
  // What the segment threads, the progress timer and the call share; kept alive by each of them.
  struct Shared;
  using ItemPtr = std::shared_ptr<KVMultiDownloadItemInfo>;

  uint64_t getFileSize();
  static void _threadItemDownload(Shared& shared, KVMultiDownloadItemInfo& item);

  std::string url_;
  std::shared_ptr<Shared> shared_;
  UiTimer progressTimer;
  unsigned segmentWaitMs_ = 36000000;
};

#endif  // TRANSFER_MUL_CURL_DOWNLOADER_H_
