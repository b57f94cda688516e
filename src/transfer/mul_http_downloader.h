// Downloads one large file over HTTP(S) with libsoup in a few segments, each on its own worker
// thread into a part file of its own ("<target>.part<i>", see segment_plan.h), retries failed
// segments once and concatenates the parts into the target. The same cut and part files as
// KVMulCurlDownloader, so either can continue what the other left.
//
// Use: construct on the stack, set the public fields, call downloadFile once, destroy.
//
// Threads: downloadFile blocks its caller (never the UI thread) until every segment ended;
// progressCallback runs on the UI thread; abort from any thread. Each segment thread has its own
// libsoup session. A segment thread that outlives the call's 10-hour wait is aborted and left
// with its own references; its part is then neither retried, merged nor deleted.
#ifndef TRANSFER_MUL_HTTP_DOWNLOADER_H_
#define TRANSFER_MUL_HTTP_DOWNLOADER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transfer/soup_cancel_token.h"
#include "transfer/task_thread.h"
#include "transfer/ui_timer.h"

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
    kErrorCreateTarget = -20,   // errno
    kErrorMergeOpenPart = -21,  // errno: a part cannot be opened for the merge
    kErrorMergeWrite = -22,     // errno: appending a part failed or was short
    kErrorCreatePart = -100,    // errno
  };

  // One segment's record; made and owned by downloadFile, shared with its thread.
  struct KVMultiDownloadItemInfo {
    std::string url;
    std::string partPath;
    uint64_t startPos = 0;
    uint64_t endPos = 0;  // inclusive
    // Bytes in the part file; grows with every block received. Written by the segment's thread.
    uint64_t cachedSize = 0;
    int32_t errorCode = 0;
    int32_t errorDetail = 0;
    bool done = false;
    // The abort hook cancels the transfer through it (any thread).
    transfer::SoupCancelToken cancel;
    TaskThread thread;
  };

  // Request headers by name, written out in this (byte-wise ascending) order.
  using HeaderSet = std::map<std::string, std::string>;

  KVMulHttpDownloader();
  ~KVMulHttpDownloader();
  KVMulHttpDownloader(const KVMulHttpDownloader&) = delete;
  KVMulHttpDownloader& operator=(const KVMulHttpDownloader&) = delete;

  // Fetches `url` into `path`. True when the target was assembled. False with the first failure
  // in errorCode/errorDetail, which stay as the caller set them when the size probe fails; false
  // at once (no retry, no merge, parts kept) when the application is quitting.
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

  // Ends the probe and the running transfers promptly (they fail) and skips the retry pass. For
  // the owner's own abort hook; any thread, does not block.
  void abort();

  // The header builder: Content-Type and User-Agent defaults where absent (a set userAgent
  // always wins), Referer when referer is set.
  static void buildHeaders(HeaderSet& headers,
                           const std::string& referer,
                           const std::string& userAgent);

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

  static void _threadItemDownload(Shared& shared, KVMultiDownloadItemInfo& item);
  bool startSegments(const std::string& path, bool resume, std::vector<ItemPtr>& items);
  // Waits for the segment threads; those still running at the deadline are aborted and left
  // (`abandoned` true). Every other thread has ended when this returns.
  void waitForSegments(const std::vector<ItemPtr>& items, std::vector<bool>& abandoned);
  void rememberItems(const std::vector<ItemPtr>* items);

  std::string url;
  std::shared_ptr<Shared> shared_;
  UiTimer progressTimer;
  unsigned segmentWaitMs_ = 36000000;
  transfer::SoupCancelToken probeCancel_;
  // The running call's records, for abort from another thread.
  std::mutex itemsMutex_;
  const std::vector<ItemPtr>* items_ = nullptr;
};

#endif  // TRANSFER_MUL_HTTP_DOWNLOADER_H_
