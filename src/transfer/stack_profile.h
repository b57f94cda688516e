// What differs between the two segmented downloaders beyond the HTTP work itself: the names
// their lines are logged under, the texts of the driver's lines, the error codes the driver
// reports for them, and the minimum size. Each public downloader has one, built once; the driver
// and the stack's fetcher read the same one.
#ifndef TRANSFER_STACK_PROFILE_H_
#define TRANSFER_STACK_PROFILE_H_

#include <cstdint>

#include "transfer/segment_plan.h"

namespace transfer {

// The texts are printf formats for the log; every line gets the same arguments whether its
// format uses them or not.
struct StackProfile {
  const char* downloadFileLog = "";    // name downloadFile's lines are logged under
  const char* probeLog = "";           // name the size probe's lines are logged under
  const char* segmentLog = "";         // name a segment's lines are logged under
  const char* startLine = nullptr;     // (resume as 0/1); nullptr: none
  const char* segmentStartLine = "";   // (part path)
  const char* failedSegmentLine = "";  // (part path, bytes counted)
  const char* verdictLine = "";        // (code, detail, part path, bytes counted)
  uint64_t minFileSize = 1;            // smaller files are refused after the probe
  bool countsCompletePart = true;      // a part already complete counts for the progress
  int32_t httpStatusCode = 0;          // the code of an answer that is not the range asked
  int32_t timeoutCode = 0;             // a segment that outlived the deadline
  int32_t timeoutDetail = 0;
  segment_plan::MergeCodes mergeCodes;
};

}  // namespace transfer

#endif  // TRANSFER_STACK_PROFILE_H_
