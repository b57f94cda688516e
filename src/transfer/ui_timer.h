// A repeating UI-thread timer held as a member of its owner (a progress reporter, a window's
// animation). Runs through the process-wide UiTaskDispatcher; the task runs on the UI thread.
//
// Threads: start and stop may be called from any thread, but by one thread at a time (the owner's
// own sequence, e.g. a download's coordinating thread).
#ifndef TRANSFER_UI_TIMER_H_
#define TRANSFER_UI_TIMER_H_

#include <atomic>
#include <memory>

#include "transfer/runable.h"

class UiTimer {
 public:
  UiTimer() = default;
  UiTimer(const UiTimer&) = delete;
  UiTimer& operator=(const UiTimer&) = delete;
  // Stops a timer still held, so it never runs for an owner that is gone.
  ~UiTimer();

  // Runs `task` every `intervalMs` until stop(). False (and no timer) for an interval of 0, a null
  // task, no dispatcher, or a timer already held: owners call stop() first.
  bool start(unsigned intervalMs, std::unique_ptr<Runable> task);
  // Stops the held timer, if any; no run starts after this returns.
  void stop();

  bool isActive() const { return id_.load() != 0; }

 private:
  std::atomic<unsigned> id_{0};
};

#endif  // TRANSFER_UI_TIMER_H_
