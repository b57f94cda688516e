// An owner token that cancels itself: an object that posts UI tasks holds one as a member and
// posts under token(); when the object is destroyed its tasks still queued are dropped.
//
// Each token is unique for the life of the process, unlike an object's address, which a later
// object may reuse and then find cancelled (or inherit the dead object's queued tasks).
#ifndef TRANSFER_UI_TASK_OWNER_H_
#define TRANSFER_UI_TASK_OWNER_H_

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

 private:
  const UiTaskDispatcher::OwnerToken token_;
};

#endif  // TRANSFER_UI_TASK_OWNER_H_
