// What both segmented downloaders report while their transfers run, whatever the stack: the byte
// counters the transfers feed and the once-a-second progress report drawn from them.
#ifndef TRANSFER_SEGMENT_PROGRESS_H_
#define TRANSFER_SEGMENT_PROGRESS_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class UiTimer;

namespace transfer {

// Byte counts of one segmented download; every transfer adds to downloadedSize, the progress
// timer reads both. Shared (through the driver's TransferHub derived from it) by the call, its
// transfer threads and its timer.
struct SegmentProgress {
  std::atomic<uint64_t> totalSize{0};
  // Bytes in the part files of the segments.
  std::atomic<uint64_t> downloadedSize{0};
};

// Whole percent of `downloaded` out of `total`, rounded down (the bar shows 100 only when every
// byte is there); 0 while the total is unknown, 100 once `downloaded` reaches it.
int progressPercent(uint64_t downloaded, uint64_t total);

// (percent, total bytes, bytes in the part files), the byte counts clamped to the type's range.
using SegmentProgressCallback = std::function<void(int, unsigned long, unsigned long)>;

// Replaces what `timer` runs with a report of `progress` to `callback` every second on the UI
// thread, the byte count never below the one reported before; only stops it when `callback` is
// empty. The timer keeps `progress` alive; the owner stops it before the download returns.
void startProgressReports(UiTimer& timer,
                          std::shared_ptr<const SegmentProgress> progress,
                          SegmentProgressCallback callback);

}  // namespace transfer

#endif  // TRANSFER_SEGMENT_PROGRESS_H_
