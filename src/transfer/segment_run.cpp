/*
 * Builds the run's resume state from its part records: the parts not dropped, sorted by start
 * offset, become the segments recorded with the run's address, size and validators.
 */
#include "transfer/segment_run.h"

#include <algorithm>

namespace transfer {

std::vector<SegmentRecordPtr> SegmentRun::partsInFileOrder() const {
  std::vector<SegmentRecordPtr> kept;
  for (const SegmentRecordPtr& part : parts) {
    if (part->state != SegmentRecord::State::kDropped)
      kept.push_back(part);
  }
  std::sort(kept.begin(), kept.end(), [](const SegmentRecordPtr& a, const SegmentRecordPtr& b) {
    return a->startPos < b->startPos;
  });
  return kept;
}

ResumeState SegmentRun::state() const {
  // The parts list starts empty and is filled in file order below.
  ResumeState state{url, size, validators, {}};
  for (const SegmentRecordPtr& part : partsInFileOrder())
    state.parts.push_back(part->segment());
  return state;
}

}  // namespace transfer
