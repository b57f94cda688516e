// An owner token that cancels itself: an object that posts UI tasks holds one as a member and
// posts under token(); when the object is destroyed its tasks still queued are dropped.
//
// Each token is unique for the life of the process, unlike an object's address, which a later
// object may reuse and then find cancelled (or inherit the dead object's queued tasks).
#ifndef TRANSFER_UI_TASK_OWNER_H_
#define TRANSFER_UI_TASK_OWNER_H_

#include <functional>
#include <memory>

#include "transfer/ui_task_dispatcher.h"

class UiTaskOwner {
 public:
  UiTaskOwner();
  UiTaskOwner(const UiTaskOwner&) = delete;
  UiTaskOwner& operator=(const UiTaskOwner&) = delete;
  // Cancels the token; call sites may cancel earlier, e.g. at the start of a window's teardown.
  ~UiTaskOwner();

  UiTaskDispatcher::OwnerToken token() const { return token_; }
  // Posts `task` under this token through the process-wide dispatcher; false without one.
  bool post(std::unique_ptr<Runable> task) const;
  // Drops the tasks still queued and all later ones. Any thread.
  void cancel() const;

  // Posts `task` under `token` through the process-wide dispatcher; false without one. For work
  // that may outlive its owner and so keeps only the token: once the owner is gone the task is
  // dropped, never run. Any thread.
  static bool postUnder(UiTaskDispatcher::OwnerToken token, std::function<void()> task);

 private:
  const UiTaskDispatcher::OwnerToken token_;
};

#endif  // TRANSFER_UI_TASK_OWNER_H_
