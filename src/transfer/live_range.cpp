/*
 * Every member takes the one mutex, so a claim and a cut never interleave and next_ never passes
 * end_.
 */
#include "transfer/live_range.h"

#include <algorithm>

namespace transfer {

uint64_t LiveRange::claim(uint64_t available) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Example: with next 100, end 150 and 80 bytes available, 50 are taken; later claims return 0.
  const uint64_t taken = std::min(available, end_ - next_);
  next_ += taken;
  return taken;
}

bool LiveRange::cutAt(uint64_t at) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A cut below next_ would remove bytes already claimed.
  if (at < next_ || at >= end_)
    return false;
  end_ = at;
  return true;
}

uint64_t LiveRange::next() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_;
}

uint64_t LiveRange::end() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return end_;
}

uint64_t LiveRange::remaining() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return end_ - next_;
}

}  // namespace transfer
