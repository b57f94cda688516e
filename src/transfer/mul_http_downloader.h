// Downloads one large file over HTTP(S) with libsoup in a few segments, each on its own worker
// thread into a part file of its own ("<target>.part<i>", see segment_plan.h), moves the cut
// while they run, retries failed segments once and assembles the parts into the target. The same
// driver, cut and part files as KVMulCurlDownloader (segment_driver.h), so either can continue what
// the other left; this class is its libsoup stack.
//
// Use: construct on the stack with the caller's context, set the public fields, call downloadFile
// once, destroy.
//
// Threads: downloadFile blocks its caller (never the UI thread) until every segment ended;
// progressCallback runs on the UI thread. Each segment has its own libsoup session. The context's
// cancellation stops the download from any thread.
#ifndef TRANSFER_MUL_HTTP_DOWNLOADER_H_
#define TRANSFER_MUL_HTTP_DOWNLOADER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transfer/download_context.h"
#include "transfer/failure_cause.h"
#include "transfer/segment_driver.h"

namespace transfer {
class SoupSegmentFetcher;
}

class KVMulHttpDownloader {
 public:
  // Error codes left in downloadFile's errorCode. The detail is the GError code of the failed
  // libsoup call unless noted.
  enum ErrorCode : int32_t {
    kErrorProbe = -1,           // size probe: GError code or HTTP status, see getFileSize
    kErrorOpen = -3,            // no session could be made
    kErrorCrack = -4,           // the URL (GUriError code)
    kErrorConnect = -5,         // name resolution or connection
    kErrorOpenRequest = -6,     // the request could not be made
    kErrorSendRequest = -7,     // TLS, sending, timeout
    kErrorQuery = -8,           // the response could not be read as HTTP
    kErrorHttpStatus = -9,      // HTTP status: outside 200..299 or not the range asked for
    kErrorOpenPart = -10,       // errno: the existing part cannot be opened for appending
    kErrorReadBody = -11,       // reading the body failed, or it was shorter or longer than asked
    kErrorWritePart = -12,      // errno: a block could not be written whole into the part
    kErrorCreateTarget = -20,   // errno: the assembled part 0 cannot be renamed to the target
    kErrorMergeOpenPart = -21,  // errno: a part cannot be opened for the merge
    kErrorMergeWrite = -22,     // errno: appending a part failed or was short
    kErrorCreatePart = -100,    // errno
  };

  // One segment's record (segment_driver.h).
  using KVMultiDownloadItemInfo = transfer::SegmentRecord;
  // Request headers by name, written out in this (byte-wise ascending) order.
  using HeaderSet = std::map<std::string, std::string>;

  explicit KVMulHttpDownloader(transfer::DownloadContext context = {});
  ~KVMulHttpDownloader();
  KVMulHttpDownloader(const KVMulHttpDownloader&) = delete;
  KVMulHttpDownloader& operator=(const KVMulHttpDownloader&) = delete;

  // Fetches `url` into `path`. True when the target was assembled. False with the first failure
  // in errorCode/errorDetail, which stay as the caller set them when the size probe fails or the
  // download was cancelled (no retry, no merge, parts kept); lastFailure() has the cause.
  bool downloadFile(const std::string& url,
                    const std::string& path,
                    bool resume,
                    int32_t& errorCode,
                    int32_t& errorDetail);

  // The file's size from a HEAD, or else from a "bytes=0-0" GET that must answer 206 with a
  // Content-Range. On failure errorCode is -1 and errorDetail a GError code or HTTP status.
  bool getFileSize(const std::string& url,
                   uint64_t& size,
                   int32_t& errorCode,
                   int32_t& errorDetail);

  // Why the last downloadFile failed (kind kNone after a success).
  const transfer::FailureCause& lastFailure() const;

  // The header builder: Content-Type and User-Agent defaults where absent (a set userAgent
  // always wins), Referer when referer is set.
  static void buildHeaders(HeaderSet& headers,
                           const std::string& referer,
                           const std::string& userAgent);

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
  transfer::Cancellation& cancellation();

  transfer::DownloadContext context_;
  std::unique_ptr<transfer::SegmentDriver> driver_;
  transfer::FailureCause noFailure_;
  unsigned segmentWaitMs_ = 36000000;
};

#endif  // TRANSFER_MUL_HTTP_DOWNLOADER_H_
