/*
 * Keeps the current GCancellable behind a mutex: reset swaps in a new one, requestStop cancels
 * whichever is current, and cancellable() hands out an extra reference that a later reset does not
 * take away.
 */
#include "transfer/soup_cancel_token.h"

namespace transfer {

SoupCancelToken::SoupCancelToken() : cancellable_(g_cancellable_new()) {}

void SoupCancelToken::reset() {
  // Made before locking; the old cancellable, swapped into `fresh`, is unreffed only after the
  // lock is released.
  utility::GObjectPtr<GCancellable> fresh(g_cancellable_new());
  std::lock_guard<std::mutex> lock(mutex_);
  cancellable_.swap(fresh);
}

void SoupCancelToken::requestStop() {
  // Cancelled outside the lock: cancel runs the cancellable's handlers synchronously.
  utility::GObjectPtr<GCancellable> current = cancellable();
  g_cancellable_cancel(current.get());
}

bool SoupCancelToken::isStopRequested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return g_cancellable_is_cancelled(cancellable_.get());
}

utility::GObjectPtr<GCancellable> SoupCancelToken::cancellable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return utility::refGObject(cancellable_.get());
}

}  // namespace transfer
