#include "app/console_download_rate.h"

namespace {

// Counts closer together than this add nothing but memory.
constexpr auto kSampleSpacing = std::chrono::milliseconds(200);

}  // namespace

void DownloadRate::add(Clock::time_point now, int64_t received) {
  if (!samples_.empty() && received < samples_.back().received)
    samples_.clear();
  if (!samples_.empty() && now - samples_.back().at < kSampleSpacing)
    return;
  samples_.push_back({now, received});
  // The oldest count kept is the last one at or before the window's start, so that sparse
  // reports still give a speed.
  while (samples_.size() > 2 && samples_[1].at <= now - kWindow)
    samples_.pop_front();
}

std::optional<double> DownloadRate::bytesPerSecond() const {
  if (samples_.size() < 2)
    return std::nullopt;
  const Clock::duration span = samples_.back().at - samples_.front().at;
  if (span < kFirstMeasurement)
    return std::nullopt;
  return static_cast<double>(samples_.back().received - samples_.front().received) /
         std::chrono::duration<double>(span).count();
}
