// The range checks of the segmented downloads: the Content-Range value of a 206 answer (both
// downloaders' rule), and the segment cut, part check and range request built from sizes a
// server or a stale part file gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "transfer/segment_plan.h"

namespace sp = transfer::segment_plan;

namespace {

void check(bool condition) {
  if (!condition)
    abort();
}

void checkContentRange(std::string_view value) {
  sp::ContentRange range;
  if (!sp::parseContentRange(value, range))
    return;
  check(range.first <= range.last);
  check(!range.completeKnown || range.last < range.complete);
  // What was accepted reads back the same from its plain spelling.
  const std::string plain =
      "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
      (range.completeKnown ? std::to_string(range.complete) : std::string("*"));
  sp::ContentRange again;
  check(sp::parseContentRange(plain, again) && again == range);
}

void checkPlan(FuzzedDataProvider& input) {
  const uint64_t total = input.ConsumeIntegral<uint64_t>();
  const int count = input.ConsumeIntegralInRange<int>(-1, 10);
  const std::vector<sp::Segment> segments = sp::cutSegments(total, count);
  uint64_t next = 0;
  for (const sp::Segment& segment : segments) {
    check(segment.startPos == next && segment.startPos <= segment.endPos);
    next = segment.endPos + 1;
    const uint64_t cached = input.ConsumeIntegralInRange<uint64_t>(0, segment.length());
    const sp::PartCheck part = sp::checkPart(cached, segment);
    if (part == sp::PartCheck::kContinue && !sp::hasDownloaded(cached, segment)) {
      const sp::ByteRange range = sp::requestRange(segment, cached);
      check(range.first >= segment.startPos && range.last == segment.endPos &&
            range.first <= range.last);
      const std::string text = sp::rangeText(range);
      sp::ContentRange answered;
      check(sp::parseContentRange("bytes " + text + "/" + std::to_string(total), answered) &&
            answered.first == range.first && answered.last == range.last);
    }
  }
  if (!segments.empty())
    check(next == total);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::logToNowhere();
  return 0;
}

// The whole input is one header value; read again as numbers it drives the segment plan.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  checkContentRange(fuzz_support::bytes(data, size));
  FuzzedDataProvider input(data, size);
  checkPlan(input);
  return 0;
}
