#include "transfer/segment_progress.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "transfer/function_runable.h"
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
  // The count dips when a retry takes back what a failed transfer counted, or a part too small to
  // trust starts again; the bar never goes back for that.
  timer.start(kProgressIntervalMs,
              makeFunctionRunable([progress = std::move(progress), callback = std::move(callback),
                                   shown = uint64_t{0}]() mutable {
                const uint64_t total = progress->totalSize.load();
                shown = std::max(shown, progress->downloadedSize.load());
                callback(progressPercent(shown, total), clampToULong(total), clampToULong(shown));
              }));
}

}  // namespace transfer
