// What both segmented downloaders do around their segment threads, whatever the stack: the task a
// segment thread runs, the byte counters the threads feed, the once-a-second progress report
// drawn from them, and the one deadline the coordinating call waits against.
#ifndef TRANSFER_SEGMENT_PROGRESS_H_
#define TRANSFER_SEGMENT_PROGRESS_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "transfer/runable.h"

class TaskThread;
class UiTimer;

namespace transfer {

// Byte counts of one segmented download; every segment thread adds to downloadedSize, the
// progress timer reads both. Shared (through a downloader's own state derived from it) by the
// call, its segment threads and its timer.
struct SegmentProgress {
  std::atomic<uint64_t> totalSize{0};
  // Bytes in the part files of the segments.
  std::atomic<uint64_t> downloadedSize{0};
};

// The task of one segment thread. It owns its share of the call's state (`shared`) and its
// segment's record (`item`), so a thread the call gave up on after the long wait never reaches
// into a finished call. `run` transfers the segment on the worker thread; `abort` is the stack's
// way to end that transfer promptly, called from any thread while `run` executes.
template <typename Shared, typename Item>
class SegmentTask final : public Runable {
 public:
  using RunFunction = void (*)(Shared&, Item&);
  using AbortFunction = void (*)(Item&);

  SegmentTask(std::shared_ptr<Shared> shared,
              std::shared_ptr<Item> item,
              RunFunction run,
              AbortFunction abort)
      : shared_(std::move(shared)), item_(std::move(item)), run_(run), abort_(abort) {}

  void run() override { run_(*shared_, *item_); }
  void abort() override { abort_(*item_); }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Item> item_;
  RunFunction run_;
  AbortFunction abort_;
};

template <typename Shared, typename Item>
std::unique_ptr<Runable> makeSegmentTask(std::shared_ptr<Shared> shared,
                                         std::shared_ptr<Item> item,
                                         void (*run)(Shared&, Item&),
                                         void (*abort)(Item&)) {
  return std::make_unique<SegmentTask<Shared, Item>>(std::move(shared), std::move(item), run,
                                                     abort);
}

// Whole percent of `downloaded` out of `total`, rounded down (the bar shows 100 only when every
// byte is there); 0 while the total is unknown, 100 once `downloaded` reaches it.
int progressPercent(uint64_t downloaded, uint64_t total);

// (percent, total bytes, bytes in the part files), the byte counts clamped to the type's range.
using SegmentProgressCallback = std::function<void(int, unsigned long, unsigned long)>;

// Replaces what `timer` runs with a report of `progress` to `callback` every second on the UI
// thread; only stops it when `callback` is empty. The timer keeps `progress` alive; the owner
// stops it before the download returns.
void startProgressReports(UiTimer& timer,
                          std::shared_ptr<const SegmentProgress> progress,
                          SegmentProgressCallback callback);

// Waits for `threads` against one deadline `waitMs` from now. A thread still running then is
// aborted, left with its own references (TaskThread::stop(0)) and marked true in the result; the
// others are joined. Blocks the calling thread, which owns the threads.
std::vector<bool> waitForSegmentThreads(const std::vector<TaskThread*>& threads, unsigned waitMs);

}  // namespace transfer

#endif  // TRANSFER_SEGMENT_PROGRESS_H_
