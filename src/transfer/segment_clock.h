// The time and the waits of a segmented download's coordinator: when it looks at its transfers
// again, and what "now" is when it measures their rates and stalls. The steady clock serves every
// download; a test passes a simulated one whose time moves only when the coordinator waits, so
// transfers at scripted speeds give the same splits on every run.
//
// Threads: nowMs and sleep belong to the coordinating thread; transferStarted on it too;
// transferEnded and wake from any thread.
#ifndef TRANSFER_SEGMENT_CLOCK_H_
#define TRANSFER_SEGMENT_CLOCK_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace transfer {

class SegmentClock {
 public:
  virtual ~SegmentClock() = default;
  virtual int64_t nowMs() = 0;
  // Waits up to `ms`, less when a transfer ended or wake() was called since the last wait.
  virtual void sleep(unsigned ms) = 0;
  // A transfer was started; it will call transferEnded once its result is posted.
  virtual void transferStarted() {}
  virtual void transferEnded() = 0;
  virtual void wake() = 0;
};

class SteadySegmentClock final : public SegmentClock {
 public:
  int64_t nowMs() override;
  void sleep(unsigned ms) override;
  void transferEnded() override { wake(); }
  void wake() override;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;
};

}  // namespace transfer

#endif  // TRANSFER_SEGMENT_CLOCK_H_
