// The per-stack half of a segmented download: what SegmentDriver asks of an HTTP stack. One
// implementation per stack (CurlSegmentFetcher, SoupSegmentFetcher); the driver does everything
// else (plan, part checks, threads, deadline, retry pass, verdict, merge, progress, resume state).
//
// Threads: probe and checkUrl run on the download's calling thread, fetchRange on a segment's
// thread (several at once) or, in the retry pass, on the calling thread; implementations keep no
// state between calls except what they are built with.
#ifndef TRANSFER_SEGMENT_FETCHER_H_
#define TRANSFER_SEGMENT_FETCHER_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "transfer/cancellation.h"
#include "transfer/failure_cause.h"
#include "transfer/resume_state.h"
#include "transfer/segment_plan.h"

namespace transfer {

struct ProbeResult {
  bool ok = false;
  uint64_t size = 0;
  Validators validators;
  // The stack's own code and detail of a failed probe (KVMulHttpDownloader::getFileSize hands
  // them out; a download leaves the caller's out-arguments alone).
  int32_t errorCode = 0;
  int32_t errorDetail = 0;
  FailureCause cause;
};

// One segment's transfer: bytes range.first..segment.endPos into the part, which already holds
// `cachedSize` bytes (checked by the driver).
struct RangeJob {
  std::string url;
  std::string partPath;
  segment_plan::Segment segment;
  uint64_t cachedSize = 0;
  uint64_t totalSize = 0;
  // Sent as If-Range with the range when not empty: a server whose file is no longer this
  // version answers 200, which the fetcher reports as serverFileChanged without writing a byte.
  std::string ifRange;
  // Where the fetcher counts the bytes it appends: the download's total and the segment's own
  // share of it (which the retry pass takes back off the total before it counts again).
  std::atomic<uint64_t>* downloaded = nullptr;
  std::atomic<uint64_t>* counted = nullptr;

  void count(uint64_t bytes) const {
    counted->fetch_add(bytes);
    downloaded->fetch_add(bytes);
  }
};

struct RangeResult {
  bool done = false;
  int32_t errorCode = 0;
  int32_t errorDetail = 0;
  FailureCause cause;
  bool serverFileChanged = false;
};

class SegmentFetcher {
 public:
  virtual ~SegmentFetcher() = default;
  // The file's size and validators. Ends early (failed) when `cancel` is cancelled.
  virtual ProbeResult probe(const std::string& url, Cancellation& cancel) = 0;
  // Whether the stack can use `url`; on false, the stack's code and detail.
  virtual bool checkUrl(const std::string& url, int32_t& errorCode, int32_t& errorDetail) = 0;
  // Transfers one segment; returns when it is done, failed, or `cancel` was cancelled.
  virtual RangeResult fetchRange(const RangeJob& job, Cancellation& cancel) = 0;
};

}  // namespace transfer

#endif  // TRANSFER_SEGMENT_FETCHER_H_
