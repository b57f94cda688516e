// The records of one run of a segmented download (segment_driver.h): the run record the
// driver's steps fill in and read, one record per part, one per source, and what the transfers
// share with the driver.
//
// Threads: the run record and the part and source records belong to the coordinating thread,
// except a part's `counted` (atomic) and the LiveRange of its transfer (locked). The hub is shared
// with every transfer thread, and outlives the run while a transfer it gave up on still runs.
#ifndef TRANSFER_SEGMENT_RUN_H_
#define TRANSFER_SEGMENT_RUN_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "transfer/cancellation.h"
#include "transfer/download_context.h"
#include "transfer/download_failure.h"
#include "transfer/live_range.h"
#include "transfer/resume_state.h"
#include "transfer/segment_clock.h"
#include "transfer/segment_fetcher.h"
#include "transfer/segment_plan.h"
#include "transfer/segment_progress.h"
#include "transfer/stack_profile.h"

namespace transfer {

// One part of the file: bytes startPos..endPos in the part file of its index.
struct SegmentRecord {
  enum class State {
    kWaiting,   // to be started (or retried)
    kRunning,   // a transfer fills it
    kDone,      // every byte is in its file
    kFailed,    // its last transfer failed
    kOutlived,  // its transfer outlived the deadline and still runs: never touched again
    kDropped,   // its range went whole to another part before it got a byte
  };

  std::string partPath;
  int index = 0;
  uint64_t startPos = 0;
  uint64_t endPos = 0;  // inclusive; moves down when the part is split
  State state = State::kWaiting;
  // Bytes the part held when its latest transfer began.
  uint64_t cachedSize = 0;
  bool retried = false;
  // How often its bytes were handed on from a stalled connection.
  int handoffs = 0;
  DownloadFailure failure;
  // The transfer that fills it now (an id of the run's), -1 for none.
  int transfer = -1;
  // This part's share of the download's byte count.
  std::atomic<uint64_t> counted{0};

  segment_plan::Segment segment() const { return {index, startPos, endPos}; }
  uint64_t length() const { return endPos - startPos + 1; }
};
using SegmentRecordPtr = std::shared_ptr<SegmentRecord>;

// One address of the file: the caller's, or a mirror whose probe found the same file.
struct SourceRecord {
  std::string url;
  bool usable = true;
  int running = 0;
  // What its finished transfers brought, for its rate.
  uint64_t bytes = 0;
  int64_t busyMs = 0;

  double bytesPerSecond() const {
    return busyMs > 0 ? static_cast<double>(bytes) * 1000.0 / static_cast<double>(busyMs) : -1;
  }
};

// What the transfer threads share with the coordinator: the byte counts, the fetcher, the clock,
// and the results they post when they end.
class TransferHub : public SegmentProgress {
 public:
  std::shared_ptr<SegmentFetcher> fetcher;
  std::shared_ptr<SegmentClock> clock;

  // From a transfer's thread as its last act.
  void post(int transfer, const RangeResult& result) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_.emplace_back(transfer, result);
    }
    clock->transferEnded();
  }
  std::vector<std::pair<int, RangeResult>> takeEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(ended_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, RangeResult>> ended_;
};

// One run of downloadFile over one version of the file.
struct SegmentRun {
  // What the call was given.
  std::string url;
  std::string path;
  bool resume = false;
  SegmentCountStore* counts = nullptr;
  Cancellation* cancel = nullptr;
  std::vector<std::string> mirrors;
  int64_t deadlineMs = 0;
  // The out-arguments as the caller set them (logged when the probe fails).
  int32_t callerCode = 0;
  int32_t callerDetail = 0;

  // The probe step: the file's size and validators, and every source that serves it.
  uint64_t size = 0;
  Validators validators;
  std::vector<SourceRecord> sources;

  // The reconcile step: the cut the state file recorded (empty: none to continue), and whether
  // the parts must prove they belong to this file (no validator).
  std::vector<segment_plan::Segment> keptParts;
  bool verifyOverlap = false;

  // The plan: how many transfers run at once, and every part, by index.
  int connections = 0;
  std::vector<SegmentRecordPtr> parts;
  int nextIndex = 0;
  // Ids of the transfers, unique over the run (a late result of one given up on is recognised).
  int nextTransfer = 0;

  // How it ended.
  DownloadFailure failure;
  bool serverFileChanged = false;

  std::string statePath() const { return resumeStatePath(path); }
  // The parts that hold bytes of the file, in file order.
  std::vector<SegmentRecordPtr> partsInFileOrder() const;
  // The state of the cut as it stands (see resume_state.h).
  ResumeState state() const;
};

}  // namespace transfer

#endif  // TRANSFER_SEGMENT_RUN_H_
