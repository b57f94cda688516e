// The one segment driver behind both segmented downloaders: size probe, resume state, segment
// count and cut, the transfers (with the cut moving while they run), the single retry pass, the
// verdict, the merge and the progress reports. The HTTP work is the SegmentFetcher's; what else
// differs between the stacks (codes, log names and lines, the minimum size) is the StackProfile.
//
// downloadFile runs these steps over one run record (segment_run.h):
//   probe      the file's size and validators at every source; the target is removed
//   reconcile  parts beside the target are kept only under a state file of the same file
//   plan       the connection count, and the kept cut or a new one; the state file written
//   transfers  start the parts, split and hand off while they run (part_scheduler.h)
//   retry      each failed part once more
//   verdict    the first part in file order that is not whole decides
//   merge      the parts appended in file order, then renamed to the target
// A server file that changed restarts the steps from zero, once.
//
// Use: one driver per downloader object, one downloadFile call.
//
// Threads: downloadFile blocks its caller (never the UI thread) until every transfer ended;
// progressCallback runs on the UI thread. A transfer still running at the deadline is cancelled
// and left with its own references (the fetcher included); its part is then neither retried,
// merged nor deleted.
#ifndef TRANSFER_SEGMENT_DRIVER_H_
#define TRANSFER_SEGMENT_DRIVER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transfer/cancellation.h"
#include "transfer/download_context.h"
#include "transfer/failure_cause.h"
#include "transfer/segment_clock.h"
#include "transfer/segment_fetcher.h"
#include "transfer/segment_progress.h"
#include "transfer/segment_run.h"
#include "transfer/stack_profile.h"
#include "transfer/ui_timer.h"

namespace transfer {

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
  // the server's file changed (other size or validator, a 200 to an If-Range, or a part whose
  // last bytes read differently) the download starts again from zero, once.
  bool downloadFile(const std::string& url,
                    const std::string& path,
                    bool resume,
                    SegmentCountStore& counts,
                    Cancellation& cancel,
                    int32_t& errorCode,
                    int32_t& errorDetail);

  const FailureCause& lastFailure() const { return failure_; }

  SegmentProgressCallback progressCallback;
  // How long downloadFile waits for the transfers (default 10 hours).
  unsigned segmentWaitMs = 36000000;
  // Other addresses of the same file. One is used only when its probe finds the same size and
  // the same strong entity tag; a source that fails or is much slower gets no new ranges.
  std::vector<std::string> mirrors;

  // A simulated clock (segment_clock.h).
  void setClockForTesting(std::shared_ptr<SegmentClock> clock) { hub_->clock = std::move(clock); }

 private:
  enum class Outcome { kSucceeded, kFailed, kRestart };

  Outcome runOnce(SegmentRun& run);
  bool probeStep(SegmentRun& run);
  void probeMirrors(SegmentRun& run);
  void reconcileStep(SegmentRun& run);
  bool planStep(SegmentRun& run);
  void transferStep(SegmentRun& run);
  void retryStep(SegmentRun& run);
  bool verdictStep(SegmentRun& run);
  bool mergeStep(SegmentRun& run);
  // Whether the run ends here: cancelled (failed), or the server's file changed (restart).
  bool interrupted(SegmentRun& run, Outcome& outcome);

  std::shared_ptr<TransferHub> hub_;
  StackProfile profile_;
  UiTimer progressTimer_;
  FailureCause failure_;
};

}  // namespace transfer

#endif  // TRANSFER_SEGMENT_DRIVER_H_
