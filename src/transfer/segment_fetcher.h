// The per-stack half of a segmented download: what SegmentDriver asks of an HTTP stack. One
// implementation per stack (CurlSegmentFetcher, SoupSegmentFetcher); the driver does everything
// else (plan, splits, part checks, threads, deadline, retry pass, verdict, merge, progress, resume
// state), and what both stacks do with an answer lives once in RangeReceiver.
//
// Threads: probe and checkUrl run on the download's calling thread (probes of several sources at
// once), fetchRange on a transfer's thread (several at once); implementations keep no state between
// calls except what they are built with.
#ifndef TRANSFER_SEGMENT_FETCHER_H_
#define TRANSFER_SEGMENT_FETCHER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "transfer/cancellation.h"
#include "transfer/download_failure.h"
#include "transfer/live_range.h"
#include "transfer/resume_state.h"
#include "transfer/segment_plan.h"

namespace transfer {

struct ProbeResult {
  bool ok = false;
  uint64_t size = 0;
  Validators validators;
  // Why it failed. The libsoup stack's code and detail are what KVMulHttpDownloader::getFileSize
  // hands out; a download leaves the caller's out-arguments alone.
  DownloadFailure failure;
};

// One transfer into a part file that already holds `cachedSize` bytes (checked by the driver):
// the bytes range->next() up to range->end(), an end the driver may move down while the transfer
// runs. `asked` is what the request names: from `overlap` bytes before range->next() (bytes the
// part holds, asked again when the server gave no validator: they must read the same) up to the
// end as it stood when the transfer began.
struct RangeJob {
  std::string url;
  std::string partPath;
  uint64_t cachedSize = 0;
  uint64_t overlap = 0;
  uint64_t totalSize = 0;
  segment_plan::ByteRange asked;
  std::shared_ptr<LiveRange> range;
  // Sent as If-Range with the range when not empty: a server whose file is no longer this
  // version answers 200, which the fetcher reports as serverFileChanged without writing a byte.
  std::string ifRange;
  // Where the bytes appended are counted: the download's total and the part's own share of it
  // (which the retry pass takes back off the total before it counts again).
  std::atomic<uint64_t>* downloaded = nullptr;
  std::atomic<uint64_t>* counted = nullptr;

  void count(uint64_t bytes) const {
    counted->fetch_add(bytes);
    downloaded->fetch_add(bytes);
  }
};

struct RangeResult {
  // Every byte of the range, as it stood when the transfer ended, is in the part.
  bool done = false;
  DownloadFailure failure;
  // The server's file is not the version of the parts: an If-Range answered with another
  // version, or an overlap that read differently.
  bool serverFileChanged = false;
};

class SegmentFetcher {
 public:
  virtual ~SegmentFetcher() = default;
  // The file's size and validators. Ends early (failed) when `cancel` is cancelled.
  virtual ProbeResult probe(const std::string& url, Cancellation& cancel) = 0;
  // Whether the stack can use `url`; on false, the stack's code and detail.
  virtual bool checkUrl(const std::string& url, DownloadFailure& failure) = 0;
  // Transfers one range; returns when it is done, failed, or `cancel` was cancelled.
  virtual RangeResult fetchRange(const RangeJob& job, Cancellation& cancel) = 0;
};

}  // namespace transfer

#endif  // TRANSFER_SEGMENT_FETCHER_H_
