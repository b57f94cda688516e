// When a segmented download moves its cut while it runs: the rules, apart from the transfers
// they are applied to. A connection whose range is done takes the upper part of the range that
// has the most time left, when that is more than a few seconds at its measured rate and the upper
// part is at least 1 MiB; a connection that delivers nothing for a few seconds while others flow
// (or while a connection is free) hands its remaining range to a new connection at once.
//
// Threads: plain functions.
#ifndef TRANSFER_REBALANCE_RULE_H_
#define TRANSFER_REBALANCE_RULE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace transfer::rebalance {

// A transfer quiet this long while another one received bytes has stalled.
constexpr int64_t kStallMs = 4000;
// A range with less time left than this at its rate is not worth a new connection.
constexpr int64_t kSplitWorthMs = 2000;
// The upper part of a split is at least this long; no range is split below it.
constexpr uint64_t kMinSplitBytes = 1048576;
// A transfer's rate counts once it has run this long, and is measured over the last this long.
constexpr int64_t kRateWarmupMs = 1000;
constexpr int64_t kRateWindowMs = 2000;

// One running transfer as the rules see it.
struct Running {
  uint64_t next = 0;           // the next byte it writes
  uint64_t end = 0;            // one past its last byte
  double bytesPerSecond = -1;  // < 0: not measured yet
  int64_t quietMs = 0;         // since its last byte, or since it started
  bool receivedAny = false;    // it has delivered bytes
  bool flowing() const { return receivedAny && quietMs < kStallMs; }
};

// Whether running[i] has stalled: quiet for kStallMs while another transfer still flows, or while
// `freeConnections` > 0 could take its range.
bool stalled(const std::vector<Running>& running, size_t i, int freeConnections);

struct Split {
  int which = -1;   // index into running; -1: no split worth making
  uint64_t at = 0;  // the first byte that moves to the new part
};
// The split an idle connection makes: of the range with the most time left, the upper share
// that a new connection at `newBytesPerSecond` (<= 0: as fast as that range) finishes when the
// old one finishes the rest.
Split chooseSplit(const std::vector<Running>& running, double newBytesPerSecond);

}  // namespace transfer::rebalance

#endif  // TRANSFER_REBALANCE_RULE_H_
