/*
 * Tests the process-wide UI task dispatcher, its per-owner cancellation, and UiTimer. They run
 * against a private GLib main context that the test thread iterates itself, so the test thread
 * plays the UI thread. Each task is a Runable whose runs and destructions are counted in a shared
 * Counts, which tells a task that ran and was destroyed apart from one destroyed unrun. A 10 ms
 * heartbeat source on the same context keeps every blocking iteration short and counts ticks. That
 * lets a test poll for a condition under a deadline, or let a fixed stretch of loop time pass.
 */
#include "transfer/ui_task_dispatcher.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "transfer/function_runable.h"
#include "transfer/ui_task_owner.h"
#include "transfer/ui_timer.h"

namespace {

using namespace std::chrono_literals;

// Held through shared_ptr so the counts stay readable after the dispatcher deletes the task that
// updates them.
struct Counts {
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
};

class CountingTask : public Runable {
 public:
  explicit CountingTask(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {}
  ~CountingTask() override { ++counts_->destroyed; }
  void run() override { ++counts_->runs; }

 protected:
  std::shared_ptr<Counts> counts_;
};

// The process-wide dispatcher on a private context that the test thread iterates.
class UiLoopTest : public testing::Test {
 protected:
  void SetUp() override {
    context_ = g_main_context_new();
    // The dispatcher is made on the private context, so its work is dispatched only when this test
    // iterates that context. instance() is read only after create succeeds.
    ASSERT_TRUE(UiTaskDispatcher::create(context_));
    dispatcher_ = UiTaskDispatcher::instance();
    // Bounds every blocking iteration to 10 ms and lets tests count time in ticks.
    heartbeat_ = g_timeout_source_new(10);
    // The callback bumps ticks_ through the user-data pointer and returns G_SOURCE_CONTINUE to
    // keep firing. No destroy notify is given because ticks_ belongs to the fixture.
    g_source_set_callback(
        heartbeat_,
        [](gpointer ticks) -> gboolean {
          ++*static_cast<int*>(ticks);
          return G_SOURCE_CONTINUE;
        },
        &ticks_, nullptr);
    g_source_attach(heartbeat_, context_);
  }

  void TearDown() override {
    // The dispatcher goes first, while its context is still alive. Then the heartbeat is detached
    // and the creator's reference dropped, and only then is the context released.
    UiTaskDispatcher::destroyForTesting();
    g_source_destroy(heartbeat_);
    g_source_unref(heartbeat_);
    g_main_context_unref(context_);
  }

  // The condition is checked before each iteration, so one that already holds returns without
  // touching the loop. Blocking iterations end at least every heartbeat, which makes the deadline
  // effective to about 10 ms. Returns false once the bound is passed.
  bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      g_main_context_iteration(context_, TRUE);
    }
    return true;
  }

  // Lets `count` heartbeats (about 10 ms each) pass on the loop.
  void iterateTicks(int count) {
    // The target is taken from the current count: with ticks_ at 7 and a count of 5, this waits
    // until 12, about 50 ms.
    int target = ticks_ + count;
    ASSERT_TRUE(iterateUntil([&] { return ticks_ >= target; }));
  }

  GMainContext* context_ = nullptr;
  GSource* heartbeat_ = nullptr;
  // Written only by the heartbeat on this thread, so it needs no atomic.
  int ticks_ = 0;
  UiTaskDispatcher* dispatcher_ = nullptr;
};

using UiTaskDispatcherTest = UiLoopTest;

TEST_F(UiTaskDispatcherTest, CancelledOwnerTasksAreDestroyedUnrun) {
  auto counts = std::make_shared<Counts>();
  int owner = 0;
  // Three tasks are queued for the owner before it is cancelled.
  for (int i = 0; i < 3; ++i)
    dispatcher_->post(&owner, std::make_unique<CountingTask>(counts));
  dispatcher_->cancel(&owner);
  // Posted after the cancel, e.g. by a worker that has not noticed yet.
  dispatcher_->post(&owner, std::make_unique<CountingTask>(counts));
  // An owner that never posted before its cancel.
  int lateOwner = 0;
  dispatcher_->cancel(&lateOwner);
  // A cancel still applies to an owner that had posted nothing yet.
  dispatcher_->post(&lateOwner, std::make_unique<CountingTask>(counts));

  bool otherRan = false;
  int otherOwner = 0;
  dispatcher_->post(&otherOwner, makeFunctionRunable([&] { otherRan = true; }));
  // The uncancelled owner's task is posted last and used as a marker. Once it has run, all five
  // counted tasks are expected to be destroyed without any of them running.
  ASSERT_TRUE(iterateUntil([&] { return otherRan; }));
  EXPECT_EQ(counts->runs, 0);
  EXPECT_EQ(counts->destroyed, 5);
}

TEST_F(UiTaskDispatcherTest, OwnerObjectCancelsWhenDestroyed) {
  auto counts = std::make_shared<Counts>();
  auto first = std::make_unique<UiTaskOwner>();
  UiTaskOwner second;
  // Each owner object has its own token.
  EXPECT_NE(first->token(), second.token());
  first->post(std::make_unique<CountingTask>(counts));
  // Destroying the owner cancels its queued task. So of the two counted tasks, only the one posted
  // by second runs, and both are destroyed.
  first.reset();
  second.post(std::make_unique<CountingTask>(counts));
  ASSERT_TRUE(iterateUntil([&] { return counts->destroyed == 2; }));
  EXPECT_EQ(counts->runs, 1);
}

TEST_F(UiTaskDispatcherTest, TasksFromSeveralThreadsRunInPostOrderOnTheLoopThread) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  const std::thread::id loopThread = std::this_thread::get_id();
  // Each inner vector is appended to only by tasks, which all run on the loop thread, so no lock
  // is needed.
  std::vector<std::vector<int>> seen(kThreads);  // touched on the loop thread only
  std::atomic<int> total{0};
  std::atomic<bool> wrongThread{false};

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      int owner = 0;  // a token per thread, as separate objects would use
      for (int i = 0; i < kPerThread; ++i) {
        auto task = makeFunctionRunable([&, t, i] {
          if (std::this_thread::get_id() != loopThread)
            wrongThread = true;
          seen[t].push_back(i);
          ++total;
        });
        // Even-numbered threads use runOnUiThread, odd-numbered ones post under a token. Order is
        // checked per thread only, since tasks of different threads may interleave.
        if (t % 2 == 0) {
          dispatcher_->runOnUiThread(std::move(task));
        } else {
          dispatcher_->post(&owner, std::move(task));
        }
      }
    });
  }
  // The loop must run while the posters are still producing. Joining comes before the assertion,
  // so no poster outlives the locals it captured.
  bool done = iterateUntil([&] { return total == kThreads * kPerThread; });
  for (std::thread& poster : posters)
    poster.join();
  ASSERT_TRUE(done);

  EXPECT_FALSE(wrongThread);
  std::vector<int> expected(kPerThread);
  for (int i = 0; i < kPerThread; ++i)
    expected[i] = i;
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(seen[t], expected) << "thread " << t;
}

TEST_F(UiTaskDispatcherTest, TaskPostedFromARunningTaskRunsAfterIt) {
  std::vector<std::string> events;
  dispatcher_->runOnUiThread([&] {
    events.push_back("outer begins");
    dispatcher_->runOnUiThread([&] { events.push_back("inner"); });
    events.push_back("outer ends");
  });
  // Nothing runs before the loop is iterated, so the post returns first.
  events.push_back("posted");
  ASSERT_TRUE(iterateUntil([&] { return events.size() == 4; }));
  // The inner task is queued, not run inline, so it runs only after the outer one has finished.
  EXPECT_THAT(events, testing::ElementsAre("posted", "outer begins", "outer ends", "inner"));
}

TEST_F(UiTaskDispatcherTest, NestedLoopInATaskKeepsRunningQueuedTasksInOrder) {
  // A task that shows a modal dialog spins the loop itself until the dialog closes.
  std::vector<std::string> events;
  dispatcher_->runOnUiThread([&] {
    events.push_back("modal begins");
    // The nested iteration inside a running task keeps dispatching the tasks queued after it, in
    // order. The outer task ends only after both of them have run.
    bool closed = iterateUntil([&] { return events.size() == 3; });
    events.push_back(closed ? "modal ends" : "modal stuck");
  });
  dispatcher_->runOnUiThread([&] { events.push_back("second"); });
  dispatcher_->runOnUiThread([&] { events.push_back("third"); });
  ASSERT_TRUE(iterateUntil([&] { return events.size() == 4; }));
  EXPECT_THAT(events, testing::ElementsAre("modal begins", "second", "third", "modal ends"));
}

TEST_F(UiTaskDispatcherTest, TimerRunsUntilStoppedAndItsTaskIsDestroyedOnce) {
  auto counts = std::make_shared<Counts>();
  unsigned id = dispatcher_->startTimer(10, std::make_unique<CountingTask>(counts));
  // Zero means refused, so a real timer has a non-zero id.
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(iterateUntil([&] { return counts->runs >= 3; }));

  dispatcher_->stopTimer(id);
  // Stopping destroys the task within the call, before any further iteration.
  EXPECT_EQ(counts->destroyed, 1);
  int runsAtStop = counts->runs;
  // Five ticks are about five of the timer's intervals, and no run is expected during them.
  iterateTicks(5);
  EXPECT_EQ(counts->runs, runsAtStop);
  // A second stop with the same id must not destroy the task again.
  dispatcher_->stopTimer(id);
  EXPECT_EQ(counts->destroyed, 1);
}

TEST_F(UiTaskDispatcherTest, TimerStoppedFromAWorkerWhileRunningOutlivesItsRun) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool stopped = false;
  };
  auto shared = std::make_shared<Shared>();
  auto counts = std::make_shared<Counts>();
  std::atomic<bool> aliveThroughRun{false};
  // Atomic because the worker thread reads the id that the loop thread stored.
  std::atomic<unsigned> id{0};

  class StallingTask : public CountingTask {
   public:
    StallingTask(std::shared_ptr<Counts> counts,
                 std::shared_ptr<Shared> shared,
                 std::atomic<bool>& alive)
        : CountingTask(std::move(counts)), shared_(std::move(shared)), alive_(alive) {}
    void run() override {
      CountingTask::run();
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->running = true;
      shared_->changed.notify_all();
      shared_->changed.wait_for(lock, 10s, [this] { return shared_->stopped; });
      // True only if, when the run resumes after the worker's stop, its task has not yet been
      // destroyed. A stop during a run must defer destruction until run returns.
      alive_ = shared_->stopped && counts_->destroyed == 0;
    }

   private:
    std::shared_ptr<Shared> shared_;
    std::atomic<bool>& alive_;
  };

  // A 5 ms interval, so the first run comes soon after the next iteration.
  id = dispatcher_->startTimer(5, std::make_unique<StallingTask>(counts, shared, aliveThroughRun));
  ASSERT_NE(id.load(), 0u);
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(shared->mutex);
    // On a timeout the worker gives up, and the missing destruction then fails the test.
    if (!shared->changed.wait_for(lock, 10s, [&] { return shared->running; }))
      return;
    lock.unlock();
    // The shared mutex is not held during the stop. Since run() is in wait_for, that mutex is free
    // apart from this lock.
    dispatcher_->stopTimer(id);
    lock.lock();
    shared->stopped = true;
    shared->changed.notify_all();
  });
  // The loop thread is inside run() while the worker stops the timer; the destruction counted here
  // happens only after that run returns.
  bool destroyed = iterateUntil([&] { return counts->destroyed == 1; });
  worker.join();
  ASSERT_TRUE(destroyed);

  EXPECT_TRUE(aliveThroughRun);
  iterateTicks(5);
  // The timer never fired again after the stop that came in during its first run.
  EXPECT_EQ(counts->runs, 1);
  EXPECT_EQ(counts->destroyed, 1);
}

TEST_F(UiTaskDispatcherTest, TimerIdsAdvanceEvenWhenNoTimerIsMade) {
  EXPECT_EQ(dispatcher_->startTimer(10, nullptr), 0u);
  auto counts = std::make_shared<Counts>();
  unsigned id = dispatcher_->startTimer(10, std::make_unique<CountingTask>(counts));
  // The refused start still used up id 1. Each test gets a fresh dispatcher, so ids start from 1.
  EXPECT_EQ(id, 2u);
  dispatcher_->stopTimer(id);
  EXPECT_EQ(counts->destroyed, 1);
}

using UiTimerTest = UiLoopTest;

TEST_F(UiTimerTest, StartRefusesAZeroIntervalOrANullTask) {
  struct Case {
    unsigned intervalMs;
    bool withTask;
  };
  // One case has a zero interval with a task; the other has a valid interval with no task.
  for (Case c : {Case{0, true}, Case{10, false}}) {
    auto counts = std::make_shared<Counts>();
    UiTimer timer;
    EXPECT_FALSE(
        timer.start(c.intervalMs, c.withTask ? std::make_unique<CountingTask>(counts) : nullptr));
    EXPECT_FALSE(timer.isActive());
  }
  // No timer id was spent on them.
  auto counts = std::make_shared<Counts>();
  unsigned id = dispatcher_->startTimer(10, std::make_unique<CountingTask>(counts));
  // UiTimer refuses before reaching the dispatcher: the first id handed out is still 1.
  EXPECT_EQ(id, 1u);
  dispatcher_->stopTimer(id);
}

TEST_F(UiTimerTest, RunsUntilStoppedAndKeepsItsTimerOnASecondStart) {
  auto counts = std::make_shared<Counts>();
  auto refused = std::make_shared<Counts>();
  UiTimer timer;
  ASSERT_TRUE(timer.start(10, std::make_unique<CountingTask>(counts)));
  // The second start is refused and the first timer keeps running. The refused task is destroyed
  // unrun, which is checked below.
  EXPECT_FALSE(timer.start(10, std::make_unique<CountingTask>(refused)));
  ASSERT_TRUE(iterateUntil([&] { return counts->runs >= 2; }));

  timer.stop();
  EXPECT_FALSE(timer.isActive());
  EXPECT_EQ(counts->destroyed, 1);
  int runsAtStop = counts->runs;
  iterateTicks(5);
  EXPECT_EQ(counts->runs, runsAtStop);
  EXPECT_EQ(refused->runs, 0);
  EXPECT_EQ(refused->destroyed, 1);
}

TEST_F(UiTimerTest, DestroyingTheHolderStopsTheTimer) {
  auto counts = std::make_shared<Counts>();
  {
    UiTimer timer;
    ASSERT_TRUE(timer.start(10, std::make_unique<CountingTask>(counts)));
  }
  // Leaving the scope stopped the timer and destroyed its task before it ever fired.
  EXPECT_EQ(counts->destroyed, 1);
  iterateTicks(3);
  EXPECT_EQ(counts->runs, 0);
}

}  // namespace
