// The one segment driver behind both segmented downloaders: size probe, segment count and cut,
// resume state, part checks, one thread per segment against one deadline, the single retry pass,
// the verdict, the merge and the progress reports. The HTTP work is the SegmentFetcher's; what
// else differs between the stacks (codes, log names and lines, the minimum size) is the
// StackProfile.
//
// Use: one driver per downloader object, one downloadFile call.
//
// Threads: downloadFile blocks its caller (never the UI thread) until every segment ended;
// progressCallback runs on the UI thread. A segment thread still running at the deadline is
// cancelled and left with its own references (the fetcher included); its part is then neither
// retried, merged nor deleted.
#ifndef TRANSFER_SEGMENT_DRIVER_H_
#define TRANSFER_SEGMENT_DRIVER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "transfer/cancellation.h"
#include "transfer/download_context.h"
#include "transfer/failure_cause.h"
#include "transfer/segment_fetcher.h"
#include "transfer/segment_plan.h"
#include "transfer/segment_progress.h"
#include "transfer/ui_timer.h"

namespace transfer {

// One segment's record; made by downloadFile and shared with the thread running it. Written only
// by that thread, read by downloadFile after the thread ended (`counted` excepted: atomic).
struct SegmentRecord {
  std::string url;
  std::string partPath;
  int index = 0;
  uint64_t startPos = 0;
  uint64_t endPos = 0;  // inclusive
  // Bytes the part held when the segment's transfer began.
  uint64_t cachedSize = 0;
  int32_t errorCode = 0;
  int32_t errorDetail = 0;
  FailureCause cause;
  bool done = false;
  // The server answered the segment's If-Range with another version of the file.
  bool serverFileChanged = false;
  // This segment's share of the download's byte count.
  std::atomic<uint64_t> counted{0};
  // Ends this segment's transfer (the deadline's abort, or the download's cancellation).
  std::shared_ptr<Cancellation> cancel = std::make_shared<Cancellation>();
};

// What differs between the stacks beyond the transfer itself. The texts are printf formats for
// the log; every line gets the same arguments whether its format uses them or not.
struct StackProfile {
  const char* downloadFileLog = "";    // name downloadFile's lines are logged under
  const char* segmentLog = "";         // name a segment's lines are logged under
  const char* startLine = nullptr;     // (resume as 0/1); nullptr: none
  const char* segmentStartLine = "";   // (part path)
  const char* failedSegmentLine = "";  // (part path, bytes counted)
  const char* verdictLine = "";        // (code, detail, part path, bytes counted)
  uint64_t minFileSize = 1;            // smaller files are refused after the probe
  bool countsCompletePart = true;      // a part already complete counts for the progress
  int32_t httpStatusCode = 0;          // the code of an answer that is not the range asked
  int32_t timeoutCode = 0;             // a segment that outlived the deadline
  int32_t timeoutDetail = 0;
  segment_plan::MergeCodes mergeCodes;
};

class SegmentDriver {
 public:
  SegmentDriver(std::shared_ptr<SegmentFetcher> fetcher, const StackProfile& profile);
  ~SegmentDriver();
  SegmentDriver(const SegmentDriver&) = delete;
  SegmentDriver& operator=(const SegmentDriver&) = delete;

  // Fetches `url` into `path` with the segment count of `counts`. True when the target was
  // assembled. False with the first failure in errorCode/errorDetail, which stay as the caller
  // set them when the probe fails, the file is too small or the download was cancelled; the cause
  // is in lastFailure() in every case. With `resume`, parts of the same file are continued; when
  // the server's file changed (other size or validator, or a 200 to an If-Range) the download
  // starts again from zero, once.
  bool downloadFile(const std::string& url,
                    const std::string& path,
                    bool resume,
                    SegmentCountStore& counts,
                    Cancellation& cancel,
                    int32_t& errorCode,
                    int32_t& errorDetail);

  const FailureCause& lastFailure() const { return failure_; }

  SegmentProgressCallback progressCallback;
  // How long downloadFile waits for the segment threads (default 10 hours).
  unsigned segmentWaitMs = 36000000;

 private:
  struct Shared;
  enum class Outcome { kSucceeded, kFailed, kRestart };

  Outcome runOnce(const std::string& url,
                  const std::string& path,
                  bool resume,
                  SegmentCountStore& counts,
                  Cancellation& cancel,
                  int32_t& errorCode,
                  int32_t& errorDetail);
  static void runSegment(Shared& shared, SegmentRecord& record);
  static void abortSegment(SegmentRecord& record);

  std::shared_ptr<Shared> shared_;
  UiTimer progressTimer_;
  FailureCause failure_;
};

}  // namespace transfer

#endif  // TRANSFER_SEGMENT_DRIVER_H_
