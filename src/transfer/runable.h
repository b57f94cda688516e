// The task interface shared by every way of running background work: a worker thread
// (TaskThread), a one-off run on the UI thread (UiTaskDispatcher::post) and a repeating UI-thread
// timer (UiTimer).
//
// Tasks are owned through std::unique_ptr<Runable>; whoever runs a task also destroys it.
#ifndef TRANSFER_RUNABLE_H_
#define TRANSFER_RUNABLE_H_

class Runable {
 public:
  Runable() = default;
  Runable(const Runable&) = delete;
  Runable& operator=(const Runable&) = delete;
  virtual ~Runable() = default;

  // Does the work, on whichever thread the runner chose.
  virtual void run() = 0;

  // Interrupts a run() that is blocked, typically in a network transfer. TaskThread::stop calls
  // it from the stopping thread when its bound runs out while run() is still executing on the
  // worker, so it must be safe to call concurrently with run() and must not block. The default
  // does nothing: a task without blocking I/O simply finishes later on its own.
  virtual void abort() {}
};

#endif  // TRANSFER_RUNABLE_H_
