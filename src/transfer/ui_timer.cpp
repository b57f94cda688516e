/*
 * Holds one dispatcher timer id: start stores the id that UiTaskDispatcher::startTimer returns (0
 * when it fails), stop takes it back to 0 and stops that timer, and destruction stops it.
 */
#include "transfer/ui_timer.h"

#include <utility>

#include "log/log.h"
#include "transfer/ui_task_dispatcher.h"

UiTimer::~UiTimer() {
  stop();
}

bool UiTimer::start(unsigned intervalMs, std::unique_ptr<Runable> task) {
  if (intervalMs == 0 || task == nullptr)
    return false;
  if (id_.load() != 0) {
    // Replacing the id would leave the running timer beyond anyone's reach.
    KV_LOG("timer %u still held; not started", id_.load());
    return false;
  }
  UiTaskDispatcher* dispatcher = UiTaskDispatcher::instance();
  if (dispatcher == nullptr)
    return false;
  id_ = dispatcher->startTimer(intervalMs, std::move(task));
  return id_.load() != 0;
}

void UiTimer::stop() {
  // The exchange clears the id before stopping, so a repeated stop returns at once.
  unsigned id = id_.exchange(0);
  if (id == 0)
    return;
  if (UiTaskDispatcher* dispatcher = UiTaskDispatcher::instance())
    dispatcher->stopTimer(id);
}
