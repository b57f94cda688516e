/*
 * Checks TaskThread's lifecycle with tasks that report into shared probes. A start is refused
 * while a task is attached, a bounded stop may abandon a blocked run, requestStop wakes
 * waitForStop, and destroying the object stops its run and waits for it. BlockingTask parks in
 * run() on a Gate that only the test opens, and records what happened into a Probe held by
 * shared_ptr. Because of that shared_ptr, the results stay readable after the worker thread
 * destroys the task. A Gate is a one-way latch: once opened it stays open, so any later wait
 * returns at once.
 */
#include "transfer/task_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "transfer/function_runable.h"

namespace {

using namespace std::chrono_literals;

class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    // Notifying while the lock is held wakes every waiter, and each of them then sees open_
    // already true.
    changed_.notify_all();
  }
  // Returns false only when the bound expires with the gate still closed. The predicate form
  // covers spurious wakeups, and it covers an open() that came before the wait started.
  bool wait(std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return open_; });
  }
  bool isOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// What happened to one BlockingTask; shared with it, so it outlives the task on any thread.
struct Probe {
  Gate started;
  Gate release;
  Gate destroyed;
  // Only records the call; the task keeps blocking until release opens.
  std::atomic<bool> aborted{false};
  std::atomic<bool> returned{false};
  // Set in the destructor: true only if run() had already returned when the task was destroyed. A
  // task deleted mid-run would leave it false.
  std::atomic<bool> destroyedAfterReturn{false};
  // Sampled after release opens, just before run() returns, so it tells what the run saw at its
  // end.
  std::atomic<bool> sawStopRequest{false};
};

// Blocks in run() until the test opens `release`; abort() is recorded but does not unblock it.
class BlockingTask : public Runable {
 public:
  BlockingTask(std::shared_ptr<Probe> probe, const TaskThread* thread = nullptr)
      : probe_(std::move(probe)), thread_(thread) {}
  ~BlockingTask() override {
    // Recorded before destroyed opens, so a test that wakes on that gate reads the final value.
    probe_->destroyedAfterReturn = probe_->returned.load();
    probe_->destroyed.open();
  }
  void run() override {
    probe_->started.open();
    // The 30 s bound keeps the worker from hanging forever if a test fails before opening release.
    // run() goes on either way.
    probe_->release.wait(30s);
    if (thread_ != nullptr)
      probe_->sawStopRequest = thread_->isStopRequested();
    probe_->returned = true;
  }
  void abort() override { probe_->aborted = true; }

 private:
  std::shared_ptr<Probe> probe_;
  // Not owned. It is read only inside run(), so the TaskThread must still exist when release
  // opens.
  const TaskThread* thread_;
};

TEST(TaskThreadTest, StartIsRefusedWhileAThreadIsAttached) {
  TaskThread thread;
  auto first = std::make_shared<Probe>();
  auto second = std::make_shared<Probe>();
  ASSERT_TRUE(thread.start(std::make_unique<BlockingTask>(first)));
  ASSERT_TRUE(first->started.wait());

  // The refused task is destroyed at once and never runs, which is checked through its own probe.
  EXPECT_FALSE(thread.start(std::make_unique<BlockingTask>(second)));
  EXPECT_TRUE(second->destroyed.isOpen());
  EXPECT_FALSE(second->started.isOpen());
  // A zero wait is a poll: false while the first run is still blocked.
  EXPECT_FALSE(thread.waitFor(0));

  first->release.open();
  ASSERT_TRUE(thread.waitFor(10000));
  // Finished but still attached: still refused, and the task lives until stop.
  EXPECT_FALSE(thread.start(std::make_unique<BlockingTask>(second)));
  EXPECT_FALSE(first->destroyed.isOpen());

  // After a finished run, stop detaches the task and destroys it. The test expects abort() never
  // to be called on a run that had already returned.
  EXPECT_TRUE(thread.stop(1000));
  EXPECT_TRUE(thread.isIdle());
  EXPECT_TRUE(first->destroyedAfterReturn);
  EXPECT_FALSE(first->aborted);
}

TEST(TaskThreadTest, StopGivesUpAfterItsBoundWithoutKillingTheThread) {
  TaskThread thread;
  auto stuck = std::make_shared<Probe>();
  ASSERT_TRUE(thread.start(std::make_unique<BlockingTask>(stuck, &thread)));
  ASSERT_TRUE(stuck->started.wait());

  auto before = std::chrono::steady_clock::now();
  // The task ignores abort, so the 1000 ms bound runs out. stop reports false, and the elapsed
  // time must fall between 1000 and 2500 ms.
  EXPECT_FALSE(thread.stop(1000));
  auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 1000ms);
  EXPECT_LT(took, 2500ms);
  EXPECT_TRUE(stuck->aborted);
  // The object is idle although the abandoned task is still alive and blocked on its own thread.
  EXPECT_TRUE(thread.isIdle());
  EXPECT_FALSE(stuck->destroyed.isOpen());

  // Idle and restartable while the abandoned run is still blocked.
  auto next = std::make_shared<Probe>();
  ASSERT_TRUE(thread.start(std::make_unique<BlockingTask>(next, &thread)));
  ASSERT_TRUE(next->started.wait());
  // The new run starts with no stop request; the earlier one belonged to the abandoned run.
  EXPECT_FALSE(thread.isStopRequested());

  // The abandoned run ends later; it saw its stop request and its task went only afterwards.
  stuck->release.open();
  ASSERT_TRUE(stuck->destroyed.wait());
  EXPECT_TRUE(stuck->destroyedAfterReturn);
  // The abandoned run still read true, even though the object reported false for the new run.
  EXPECT_TRUE(stuck->sawStopRequest);

  next->release.open();
  EXPECT_TRUE(thread.stop(10000));
  // The task was released before stop asked, so it returned without seeing a request.
  EXPECT_FALSE(next->sawStopRequest);
  EXPECT_TRUE(next->destroyedAfterReturn);
}

TEST(TaskThreadTest, StopOnNeverStartedObjectIsHarmless) {
  TaskThread thread;
  thread.requestStop();
  EXPECT_TRUE(thread.stop(1000));
  EXPECT_TRUE(thread.isIdle());
  // A request made with nothing running is not kept for a later run.
  EXPECT_FALSE(thread.isStopRequested());
  EXPECT_FALSE(thread.waitForStop(0));

  std::atomic<bool> ran{false};
  // The same object can start normally after a stop that had nothing to stop.
  ASSERT_TRUE(thread.start(makeFunctionRunable([&ran] { ran = true; })));
  EXPECT_TRUE(thread.stop(10000));
  EXPECT_TRUE(ran);
}

TEST(TaskThreadTest, WaitForStopWakesAtOnceOnRequestStop) {
  TaskThread thread;
  Gate looping;
  std::atomic<bool> sawStop{false};
  ASSERT_TRUE(thread.start(makeFunctionRunable([&] {
    looping.open();
    // A five-minute wait: only requestStop can end it within the test's bound.
    while (!thread.waitForStop(300000)) {
    }
    sawStop = thread.isStopRequested();
  })));
  ASSERT_TRUE(looping.wait());
  EXPECT_FALSE(thread.isStopRequested());

  // waitForStop returns true on this request. The loop only covers returns caused by its timeout
  // expiring.
  thread.requestStop();
  EXPECT_TRUE(thread.isStopRequested());
  EXPECT_TRUE(thread.stop(10000));
  EXPECT_TRUE(sawStop);
}

TEST(TaskThreadTest, DestroyingAnAttachedObjectStopsItsTaskAndWaits) {
  auto probe = std::make_shared<Probe>();
  {
    TaskThread thread;
    ASSERT_TRUE(thread.start(makeFunctionRunable([&thread, probe] {
      probe->started.open();
      while (!thread.waitForStop(300000)) {
      }
      probe->returned = true;
    })));
    ASSERT_TRUE(probe->started.wait());
  }
  // The destructor at the end of the scope must have asked the run to stop and waited for it.
  // Without that, the run would sit in a five-minute wait with a reference to a destroyed object.
  EXPECT_TRUE(probe->returned);
}

}  // namespace
