// The bytes one part still expects while a transfer fills it: the next byte the transfer writes
// and the end of the part. The driver moves the end down while the transfer runs (a split hands
// the upper bytes to another part, a stall handoff all of them); claims and cuts are atomic
// against each other, so no byte is ever written past a cut.
//
// Threads: every member may be called from any thread. Shared (std::shared_ptr) by the driver and
// the transfer.
#ifndef TRANSFER_LIVE_RANGE_H_
#define TRANSFER_LIVE_RANGE_H_

#include <cstdint>
#include <mutex>

namespace transfer {

class LiveRange {
 public:
  // Bytes `next` up to `end` (exclusive) still to come.
  LiveRange(uint64_t next, uint64_t end) : next_(next), end_(end < next ? next : end) {}
  LiveRange(const LiveRange&) = delete;
  LiveRange& operator=(const LiveRange&) = delete;

  // The transfer offers `available` bytes that begin at next(): returns how many of them belong
  // to the range (0 once it is complete) and moves next() past them. The caller writes them.
  uint64_t claim(uint64_t available);
  // Bytes from `at` on leave the range, when the transfer has not claimed them yet and some
  // remain (next() <= at < end()); at == next() leaves nothing more to claim. False otherwise.
  bool cutAt(uint64_t at);

  uint64_t next() const;
  uint64_t end() const;
  // Bytes still to claim.
  uint64_t remaining() const;

 private:
  mutable std::mutex mutex_;
  uint64_t next_;
  uint64_t end_;
};

}  // namespace transfer

#endif  // TRANSFER_LIVE_RANGE_H_
