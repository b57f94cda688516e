// One task on a worker thread of its own; usually a member of the object whose work it runs.
//
// Threads: start, stop and waitFor belong to the owner (one thread at a time, never the worker
// itself for waitFor); requestStop, isStopRequested and waitForStop may be called from any thread.
// A task that polls isStopRequested/waitForStop of its own TaskThread keeps seeing the stop request
// even after stop() gave up on it and the object was started again.
#ifndef TRANSFER_TASK_THREAD_H_
#define TRANSFER_TASK_THREAD_H_

#include <memory>
#include <mutex>
#include <thread>

#include "transfer/runable.h"

class TaskThread {
 public:
  // Bound for waitFor/stop that never runs out.
  static constexpr unsigned kWaitForever = ~0u;

  TaskThread() = default;
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;
  // A thread still attached is asked to stop, aborted and waited for without a bound: its task may
  // point into the owner that is being destroyed. Owners call stop() with a bound before that.
  ~TaskThread();

  // Runs task->run() once on a new thread. Refused (false, the task is destroyed untouched) when a
  // thread is already attached, finished or not, or when the task is null. The task lives until
  // stop(), not just until run() returns.
  bool start(std::unique_ptr<Runable> task);

  // Waits up to `timeoutMs` for the thread to end, then leaves the object idle and ready for
  // start(). Returns false when the bound ran out: the thread is not killed but asked to stop,
  // aborted through Runable::abort and detached; its task is destroyed when it ends. Harmless on
  // an idle object.
  bool stop(unsigned timeoutMs);

  // Asks the task to end; wakes waitForStop. Does not wait.
  void requestStop();
  bool isStopRequested() const;

  // For the task's loops: waits up to `timeoutMs` for requestStop (or a stop that gave up) and
  // returns whether stop was requested. Returns at once on an idle object.
  bool waitForStop(unsigned timeoutMs) const;

  // Waits up to `timeoutMs` for run() to return without detaching or destroying anything; true
  // when it has returned or nothing is attached. Lets a coordinator wait for several segment
  // threads against one deadline.
  bool waitFor(unsigned timeoutMs) const;

  // No thread attached (never started, or stopped).
  bool isIdle() const;

 private:
  struct Run;

  std::shared_ptr<Run> attachedRun() const;
  // The run executing on the calling thread when it is one of ours, else the attached one (held
  // in `keep`); null when idle.
  Run* runForCaller(std::shared_ptr<Run>& keep) const;

  // Guards run_ against requestStop/isStopRequested from other threads; the std::thread itself is
  // touched only by the owner.
  mutable std::mutex mutex_;
  // Shared with the thread body, which keeps it (and the task in it) alive until run() returns.
  std::shared_ptr<Run> run_;
  std::thread thread_;
};

#endif  // TRANSFER_TASK_THREAD_H_
