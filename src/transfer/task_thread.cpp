#include "transfer/task_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <utility>

#include "log/log.h"

// One start(): the task and the state its thread shares with the TaskThread. The thread body holds
// its own reference, so a run that stop() gave up on outlives the TaskThread's interest in it.
struct TaskThread::Run {
  Run(const TaskThread* owner, std::unique_ptr<Runable> task)
      : owner(owner), task(std::move(task)) {}

  void requestStop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopRequested = true;
    }
    changed.notify_all();
  }

  // Waits for `done` under the lock, up to `timeoutMs`.
  template <typename Predicate>
  bool waitUntil(unsigned timeoutMs, Predicate done) {
    std::unique_lock<std::mutex> lock(mutex);
    if (timeoutMs == kWaitForever) {
      changed.wait(lock, done);
      return true;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
  }

  // Identifies which TaskThread started this run; compared, never dereferenced.
  const TaskThread* const owner;
  const std::unique_ptr<Runable> task;

  std::mutex mutex;
  std::condition_variable changed;
  // Written under `mutex` so waiters never miss it; read without it by isStopRequested.
  std::atomic<bool> stopRequested{false};
  bool finished = false;  // guarded by `mutex`
};

namespace {

// The run executing on this thread, if it is a TaskThread's worker.
thread_local void* tCurrentRun = nullptr;

}  // namespace

TaskThread::~TaskThread() {
  if (!thread_.joinable())
    return;
  std::shared_ptr<Run> run = attachedRun();
  run->requestStop();
  if (!waitFor(0))
    run->task->abort();
  thread_.join();
}

bool TaskThread::start(std::unique_ptr<Runable> task) {
  if (thread_.joinable() || task == nullptr)
    return false;
  auto run = std::make_shared<Run>(this, std::move(task));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    run_ = run;
  }
  thread_ = std::thread([run = std::move(run)] {
    tCurrentRun = run.get();
    run->task->run();
    tCurrentRun = nullptr;
    {
      std::lock_guard<std::mutex> lock(run->mutex);
      run->finished = true;
    }
    run->changed.notify_all();
  });
  return true;
}

bool TaskThread::stop(unsigned timeoutMs) {
  std::shared_ptr<Run> run = attachedRun();
  bool ended = true;
  if (thread_.joinable()) {
    if (waitFor(timeoutMs)) {
      thread_.join();
    } else {
      ended = false;
      KV_LOG("thread did not end within %u ms; aborting its task and leaving it", timeoutMs);
      run->requestStop();
      run->task->abort();
      // Not killed, detached: the thread body holds its own shared_ptr to `run`, so the task stays
      // alive until run() returns and is then destroyed on that thread. Nothing below touches it.
      thread_.detach();
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    run_.reset();
  }
  return ended;
}

void TaskThread::requestStop() {
  if (std::shared_ptr<Run> run = attachedRun())
    run->requestStop();
}

bool TaskThread::isStopRequested() const {
  std::shared_ptr<Run> keep;
  Run* run = runForCaller(keep);
  return run != nullptr && run->stopRequested.load();
}

bool TaskThread::waitForStop(unsigned timeoutMs) const {
  std::shared_ptr<Run> keep;
  Run* run = runForCaller(keep);
  if (run == nullptr)
    return false;
  return run->waitUntil(timeoutMs, [run] { return run->stopRequested.load(); });
}

bool TaskThread::waitFor(unsigned timeoutMs) const {
  std::shared_ptr<Run> run = attachedRun();
  if (run == nullptr)
    return true;
  return run->waitUntil(timeoutMs, [&run] { return run->finished; });
}

bool TaskThread::isIdle() const {
  return attachedRun() == nullptr;
}

std::shared_ptr<TaskThread::Run> TaskThread::attachedRun() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return run_;
}

TaskThread::Run* TaskThread::runForCaller(std::shared_ptr<Run>& keep) const {
  // On our own worker the thread body keeps its run alive, and that run is the one the task must
  // consult even after stop() detached it and the object moved on to a new start().
  auto* own = static_cast<Run*>(tCurrentRun);
  if (own != nullptr && own->owner == this)
    return own;
  keep = attachedRun();
  return keep.get();
}
