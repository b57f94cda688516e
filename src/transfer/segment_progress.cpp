#include "transfer/segment_progress.h"

#include <chrono>
#include <climits>
#include <utility>

#include "transfer/function_runable.h"
#include "transfer/task_thread.h"
#include "transfer/ui_timer.h"

namespace transfer {
namespace {

constexpr unsigned kProgressIntervalMs = 1000;

unsigned long clampToULong(uint64_t value) {
  return value > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(value);
}

}  // namespace

int progressPercent(uint64_t downloaded, uint64_t total) {
  if (total == 0)
    return 0;
  if (downloaded >= total)
    return 100;
  return static_cast<int>(static_cast<double>(downloaded) / static_cast<double>(total) * 100.0);
}

void startProgressReports(UiTimer& timer,
                          std::shared_ptr<const SegmentProgress> progress,
                          SegmentProgressCallback callback) {
  timer.stop();
  if (!callback)
    return;
  timer.start(kProgressIntervalMs,
              makeFunctionRunable([progress = std::move(progress), callback = std::move(callback)] {
                const uint64_t total = progress->totalSize.load();
                const uint64_t downloaded = progress->downloadedSize.load();
                callback(progressPercent(downloaded, total), clampToULong(total),
                         clampToULong(downloaded));
              }));
}

std::vector<bool> waitForSegmentThreads(const std::vector<TaskThread*>& threads, unsigned waitMs) {
  std::vector<bool> outlived(threads.size(), false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (size_t i = 0; i < threads.size(); ++i) {
    const auto now = std::chrono::steady_clock::now();
    const auto left =
        now < deadline
            ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()
            : 0;
    outlived[i] = !threads[i]->waitFor(static_cast<unsigned>(left));
  }
  for (size_t i = 0; i < threads.size(); ++i)
    threads[i]->stop(outlived[i] ? 0 : TaskThread::kWaitForever);
  return outlived;
}

}  // namespace transfer
