/*
 * Provides the steady clock's milliseconds and a wait that can be cut short. wake sets pending_
 * under the mutex before it notifies, so a wake that comes just before sleep is not lost. sleep
 * returns early when pending_ is set and clears it on the way out, so one wake cuts short at most
 * one wait.
 */
#include "transfer/segment_clock.h"

#include <chrono>

namespace transfer {

int64_t SteadySegmentClock::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadySegmentClock::sleep(unsigned ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  woken_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return pending_; });
  pending_ = false;
}

void SteadySegmentClock::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = true;
  }
  woken_.notify_all();
}

}  // namespace transfer
