/*
 * Judges a snapshot of running transfers and keeps no state: stalled tells whether one transfer's
 * quiet spell should move its range, and chooseSplit tells which range an idle connection cuts and
 * where.
 */
#include "transfer/rebalance_rule.h"

#include <cmath>

namespace transfer::rebalance {

bool stalled(const std::vector<Running>& running, size_t i, int freeConnections) {
  if (running[i].quietMs < kStallMs || running[i].next >= running[i].end)
    return false;
  if (freeConnections > 0)
    return true;
  for (size_t other = 0; other < running.size(); ++other) {
    if (other != i && running[other].flowing())
      return true;
  }
  return false;
}

Split chooseSplit(const std::vector<Running>& running, double newBytesPerSecond) {
  Split best;
  // Because the search starts at kSplitWorthMs, only a range with more time left than that can
  // win.
  double mostLeftMs = static_cast<double>(kSplitWorthMs);
  for (size_t i = 0; i < running.size(); ++i) {
    const Running& r = running[i];
    if (r.bytesPerSecond <= 0 || r.next >= r.end || !r.flowing())
      continue;
    const double left = static_cast<double>(r.end - r.next);
    const double leftMs = left / r.bytesPerSecond * 1000.0;
    if (leftMs <= mostLeftMs)
      continue;
    const double newRate = newBytesPerSecond > 0 ? newBytesPerSecond : r.bytesPerSecond;
    // With 10 MiB left at 1 MB/s here and 3 MB/s new, upper is 7864320 bytes: three quarters, so
    // both connections end together.
    const uint64_t upper =
        static_cast<uint64_t>(std::floor(left * newRate / (newRate + r.bytesPerSecond)));
    if (upper < kMinSplitBytes || upper >= r.end - r.next)
      continue;
    mostLeftMs = leftMs;
    best.which = static_cast<int>(i);
    best.at = r.end - upper;
  }
  return best;
}

}  // namespace transfer::rebalance
