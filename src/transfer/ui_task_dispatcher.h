// Runs tasks on the UI thread: once, posted on behalf of an owner that can cancel them, or
// repeatedly as timers. One process-wide object bound to the GLib main context that the UI thread
// iterates (the default context in the program; tests bind a private one).
//
// Threads: post, cancel, runOnUiThread, startTimer and stopTimer may be called from any thread,
// the UI thread included; posted tasks and timer tasks run on the context's thread only, outside
// the dispatcher's lock, and never inside the call that posted or started them. Posted tasks run
// in the order they were posted.
//
// Owner tokens: the address of some member of the object on whose behalf tasks are posted (or a
// UiTaskOwner's token). An object cancels its token while it is torn down; its tasks still queued,
// and any it posts afterwards, are then destroyed unrun.
#ifndef TRANSFER_UI_TASK_DISPATCHER_H_
#define TRANSFER_UI_TASK_DISPATCHER_H_

#include <glib.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "system/glib_ptr.h"
#include "transfer/runable.h"

class UiTaskDispatcher {
 public:
  using OwnerToken = const void*;

  // Makes the process-wide dispatcher on `context` (null: the default main context). Called once
  // on the UI thread at start-up, before any window; false when one exists already. It then lives
  // until the process ends.
  static bool create(GMainContext* context);
  // The process-wide dispatcher, null before create(). The pointer is only to look through.
  static UiTaskDispatcher* instance();
  // Takes the process-wide dispatcher down: its sources leave the context; queued tasks and timer
  // tasks are destroyed unrun. Only on the context's thread, with no other thread using it.
  static void destroyForTesting();

  UiTaskDispatcher(const UiTaskDispatcher&) = delete;
  UiTaskDispatcher& operator=(const UiTaskDispatcher&) = delete;
  ~UiTaskDispatcher();

  // Queues `task` to run once on the UI thread unless `owner` is cancelled by then. The task is
  // destroyed on the UI thread after it ran or was dropped. False for a null task.
  bool post(OwnerToken owner, std::unique_ptr<Runable> task);
  // Drops `owner`'s queued tasks and every task it posts from now on.
  void cancel(OwnerToken owner);

  // post under the application-wide token, which is never cancelled.
  bool runOnUiThread(std::unique_ptr<Runable> task);
  bool runOnUiThread(std::function<void()> function);

  // Runs `task` on the UI thread every `intervalMs` until stopTimer. Returns the timer id, or 0
  // when no timer was made (null task); ids are never reused, even after a failure.
  unsigned startTimer(unsigned intervalMs, std::unique_ptr<Runable> task);
  // Stops the timer; no run starts after this returns. Its task is destroyed here, or on the UI
  // thread right after a run that is in progress at this moment. Unknown ids are ignored.
  void stopTimer(unsigned id);

 private:
  using SourcePtr = utility::GSourcePtr;

  struct Posted {
    OwnerToken owner;
    std::unique_ptr<Runable> task;
  };
  struct Timer {
    SourcePtr source;
    // Shared with a run in progress, so stopTimer from another thread never destroys a task
    // while it runs.
    std::shared_ptr<Runable> task;
  };

  explicit UiTaskDispatcher(GMainContext* context);

  // UI thread: runs (or drops) the tasks queued when it was called.
  void runQueued();
  // UI thread: false when the timer is gone.
  bool runTimer(unsigned id);

  utility::GMainContextPtr context_;
  // Wakes the context when the queue has tasks; dispatches runQueued.
  SourcePtr wakeSource_;

  // Guards everything below.
  std::mutex mutex_;
  std::deque<Posted> queue_;
  // Pending tasks per owner; -1 once cancelled. Entries stay for the life of the dispatcher.
  std::unordered_map<OwnerToken, int> owners_;
  std::map<unsigned, Timer> timers_;
  unsigned lastTimerId_ = 0;
};

#endif  // TRANSFER_UI_TASK_DISPATCHER_H_
