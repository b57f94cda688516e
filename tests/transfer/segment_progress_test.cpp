// The segmented downloads' percent: what the bar and the progress callbacks show.
#include "transfer/segment_progress.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(SegmentProgressTest, PercentIsRoundedDownAndBounded) {
  constexpr uint64_t kGiB = 1ull << 30;
  const struct {
    uint64_t downloaded;
    uint64_t total;
    int percent;
  } cases[] = {
      {0, 0, 0},                 // total not known yet
      {5, 0, 0},                 //
      {0, 1000, 0},              //
      {1, 3, 33},                // rounded down, never up
      {2, 3, 66},                //
      {999, 1000, 99},           // 99.9 % is not finished
      {1000, 1000, 100},         //
      {1200, 1000, 100},         // a count past the total (a server that sent more) stays 100
      {3 * kGiB, 4 * kGiB, 75},  // sizes past 32 bits
      {4 * kGiB - 1, 4 * kGiB, 99},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transfer::progressPercent(c.downloaded, c.total), c.percent)
        << c.downloaded << " of " << c.total;
  }
}

}  // namespace
