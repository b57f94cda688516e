#include "transfer/ui_task_dispatcher.h"

#include <atomic>
#include <utility>

#include "log/log.h"
#include "transfer/function_runable.h"

namespace {

// The token of runOnUiThread; nobody outside can name it, so nobody cancels it.
const char kApplicationToken = 0;

// Owns the process-wide dispatcher. Never destroyed: worker threads may still post while the
// process exits, after static destructors have started.
std::unique_ptr<UiTaskDispatcher>& instanceHolder() {
  static auto* holder = new std::unique_ptr<UiTaskDispatcher>();
  return *holder;
}

// Look-only copy of the holder's pointer for lock-free reads from any thread.
std::atomic<UiTaskDispatcher*> gInstance{nullptr};

// A source with no fd and no timeout: ready while its ready time is 0, which post() sets from any
// thread (GLib then wakes the context); runQueued sets it back to -1 when the queue runs empty.
gboolean dispatchWake(GSource*, GSourceFunc callback, gpointer data) {
  return callback(data);
}

GSourceFuncs kWakeFuncs = {nullptr, nullptr, dispatchWake, nullptr, nullptr, nullptr};

// Callback data of one timer source; GLib owns it and frees it with the source.
struct TimerTarget {
  UiTaskDispatcher* dispatcher;
  unsigned id;
};

void deleteTimerTarget(gpointer data) {
  std::unique_ptr<TimerTarget> owned(static_cast<TimerTarget*>(data));
}

}  // namespace

bool UiTaskDispatcher::create(GMainContext* context) {
  std::unique_ptr<UiTaskDispatcher>& holder = instanceHolder();
  if (holder != nullptr)
    return false;
  holder.reset(new UiTaskDispatcher(context != nullptr ? context : g_main_context_default()));
  gInstance = holder.get();
  return true;
}

UiTaskDispatcher* UiTaskDispatcher::instance() {
  return gInstance.load();
}

void UiTaskDispatcher::destroyForTesting() {
  gInstance = nullptr;
  instanceHolder().reset();
}

UiTaskDispatcher::UiTaskDispatcher(GMainContext* context)
    : context_(g_main_context_ref(context)),
      wakeSource_(g_source_new(&kWakeFuncs, sizeof(GSource))) {
  GSource* wake = wakeSource_.get();
  g_source_set_callback(
      wake,
      [](gpointer self) -> gboolean {
        static_cast<UiTaskDispatcher*>(self)->runQueued();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
  // Posted tasks must keep running inside nested loops that a task may spin (a modal dialog).
  g_source_set_can_recurse(wake, TRUE);
  g_source_set_ready_time(wake, -1);
  g_source_attach(wake, context_.get());
}

UiTaskDispatcher::~UiTaskDispatcher() {
  wakeSource_.reset();
  std::deque<Posted> queue;
  std::map<unsigned, Timer> timers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue.swap(queue_);
    timers.swap(timers_);
  }
  // Sources and tasks go here, outside the lock, since a task's destructor may call back in.
}

bool UiTaskDispatcher::post(OwnerToken owner, std::unique_ptr<Runable> task) {
  if (task == nullptr)
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int& pending = owners_.try_emplace(owner, 0).first->second;
    // A cancelled owner stays cancelled: counting up from -1 would let this task, or an older one
    // still queued, run for an object that is gone.
    if (pending >= 0)
      ++pending;
    queue_.push_back(Posted{owner, std::move(task)});
  }
  g_source_set_ready_time(wakeSource_.get(), 0);
  return true;
}

void UiTaskDispatcher::cancel(OwnerToken owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded even for an owner that never posted, so a late post from its worker is dropped too.
  owners_[owner] = -1;
}

bool UiTaskDispatcher::runOnUiThread(std::unique_ptr<Runable> task) {
  return post(&kApplicationToken, std::move(task));
}

bool UiTaskDispatcher::runOnUiThread(std::function<void()> function) {
  if (!function)
    return false;
  return runOnUiThread(makeFunctionRunable(std::move(function)));
}

unsigned UiTaskDispatcher::startTimer(unsigned intervalMs, std::unique_ptr<Runable> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  unsigned id = ++lastTimerId_;
  if (id == 0)
    id = ++lastTimerId_;  // 0 means "no timer"
  if (task == nullptr) {
    KV_LOG("timer %u not started: no task", id);
    return 0;
  }
  GSource* source = g_timeout_source_new(intervalMs);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* target = static_cast<TimerTarget*>(data);
        return target->dispatcher->runTimer(target->id) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      std::make_unique<TimerTarget>(TimerTarget{this, id}).release(), deleteTimerTarget);
  // Attached under the lock, so a concurrent stopTimer finds it in the table only once attached.
  g_source_attach(source, context_.get());
  timers_.emplace(id, Timer{SourcePtr(source), std::move(task)});
  return id;
}

void UiTaskDispatcher::stopTimer(unsigned id) {
  std::map<unsigned, Timer>::node_type node;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    node = timers_.extract(id);
  }
  // The node dies here, outside the lock: its source is destroyed (safe from any thread) and the
  // task released unless runTimer holds a copy for a run in progress.
}

void UiTaskDispatcher::runQueued() {
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count = queue_.size();
    // A wake-up whose tasks a nested run already took.
    if (count == 0)
      g_source_set_ready_time(wakeSource_.get(), -1);
  }
  // One at a time from the front, and the source stays ready while tasks remain, so a nested loop
  // spun by a task (a modal dialog) runs the tasks queued behind it, in order. At most the tasks
  // queued on entry run here, so a task that keeps posting cannot starve the loop.
  for (; count > 0; --count) {
    Posted posted;
    bool runIt = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty())
        return;
      posted = std::move(queue_.front());
      queue_.pop_front();
      // Under the lock: a post() that follows pushes first and then sets the source ready again.
      if (queue_.empty())
        g_source_set_ready_time(wakeSource_.get(), -1);
      auto owner = owners_.find(posted.owner);
      if (owner != owners_.end() && owner->second >= 0) {
        --owner->second;
        runIt = true;
      }
    }
    if (runIt)
      posted.task->run();
  }
}

bool UiTaskDispatcher::runTimer(unsigned id) {
  std::shared_ptr<Runable> task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto timer = timers_.find(id);
    if (timer == timers_.end())
      return false;
    task = timer->second.task;
  }
  task->run();
  return true;
}
