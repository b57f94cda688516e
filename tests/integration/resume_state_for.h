// The resume state a download of `url` leaves beside `target` when it stops with the cut `parts`,
// with the server's validators as a probe finds them now: what a test writes beside parts it lays
// out by hand, so that a resume continues them.
#ifndef TESTS_INTEGRATION_RESUME_STATE_FOR_H_
#define TESTS_INTEGRATION_RESUME_STATE_FOR_H_

#include <memory>
#include <string>
#include <vector>

#include "transfer/cancellation.h"
#include "transfer/curl_segment_fetcher.h"
#include "transfer/resume_state.h"

namespace testing_support {

inline bool writeResumeStateFor(const std::string& target,
                                const std::string& url,
                                std::vector<transfer::segment_plan::Segment> parts) {
  static const transfer::StackProfile profile;
  transfer::CurlSegmentFetcher fetcher(profile, {}, "", "");
  auto cancel = std::make_shared<transfer::Cancellation>();
  const transfer::ProbeResult probe = fetcher.probe(url, *cancel);
  return probe.ok &&
         transfer::writeResumeState(
             transfer::resumeStatePath(target),
             transfer::ResumeState{url, probe.size, probe.validators, std::move(parts)});
}

}  // namespace testing_support

#endif  // TESTS_INTEGRATION_RESUME_STATE_FOR_H_
