// The pieces a segmented download's coordinator decides with: the bytes a part still expects, the
// stall rule, and the steady clock's waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "transfer/live_range.h"
#include "transfer/rebalance_rule.h"
#include "transfer/segment_clock.h"

namespace transfer {
namespace {

// A cut only ever takes bytes the transfer has not claimed yet; the range never grows.
TEST(LiveRangeTest, ACutOnlyTakesBytesStillToCome) {
  const struct {
    uint64_t claimed;  // of the range 10..20, before the cut
    uint64_t at;
    bool cut;
    uint64_t end;
  } cases[] = {
      {0, 15, true, 15},  {0, 10, true, 10},  // at next(): nothing more to claim
      {0, 20, false, 20},                     // at the end
      {0, 25, false, 20},                     // past the end
      {4, 12, false, 20},                     // below what the transfer already claimed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.claimed) + " claimed, cut at " + std::to_string(c.at));
    LiveRange range(10, 20);
    EXPECT_EQ(range.claim(c.claimed), c.claimed);
    EXPECT_EQ(range.cutAt(c.at), c.cut);
    EXPECT_EQ(range.end(), c.end);
    EXPECT_EQ(range.claim(100), c.end - 10 - c.claimed);
  }
  // An end before the start is an empty range, not a huge one.
  LiveRange empty(10, 5);
  EXPECT_EQ(empty.remaining(), 0u);
  EXPECT_EQ(empty.claim(1), 0u);
}

// A quiet transfer has stalled only while another one flows (has received bytes and is not quiet
// itself), or while a free connection could take its range.
TEST(RebalanceRuleTest, StalledOnlyWhileAnotherFlows) {
  using rebalance::Running;
  const Running quiet{0, 100, 1000, rebalance::kStallMs, true};
  const struct {
    const char* name;
    Running self;
    Running other;
    int freeConnections;
    bool stalled;
  } cases[] = {
      {"another flows", quiet, {0, 100, 1000, 100, true}, 0, true},
      {"the other has received nothing yet", quiet, {0, 100, -1, 100, false}, 0, false},
      {"the other is quiet too", quiet, quiet, 0, false},
      {"a free connection could take it", quiet, quiet, 1, true},
      {"not quiet long enough",
       {0, 100, 1000, rebalance::kStallMs - 1, true},
       {0, 100, 1000, 100, true},
       1,
       false},
      {"nothing left to receive",
       {100, 100, 1000, rebalance::kStallMs, true},
       {0, 100, 1000, 100, true},
       1,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rebalance::stalled({c.self, c.other}, 0, c.freeConnections), c.stalled) << c.name;
  }
}

// A transfer's end (or a wake) cuts the coordinator's next wait short, once.
TEST(SteadySegmentClockTest, AnEndedTransferEndsTheWait) {
  constexpr unsigned kLongMs = 10000;
  SteadySegmentClock clock;
  std::thread ender([&clock] { clock.transferEnded(); });
  auto start = std::chrono::steady_clock::now();
  clock.sleep(kLongMs);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongMs / 2));
  ender.join();

  start = std::chrono::steady_clock::now();
  clock.sleep(50);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace transfer
