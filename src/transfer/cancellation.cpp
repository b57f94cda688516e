/*
 * Keeps hooks in a map under one mutex, keyed by ids that count up from 1. onCancel either stores
 * a hook and returns a Registration naming its id, or runs the hook at once when cancel() already
 * ran. cancel() sets the flag once, then runs and drops every hook. A Registration holds only a
 * weak reference, so on release it erases its hook while the object lives and does nothing once it
 * is gone.
 */
#include "transfer/cancellation.h"

#include <utility>

namespace transfer {

Cancellation::Registration::Registration(Registration&& other) noexcept
    : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)) {}

Cancellation::Registration& Cancellation::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // The hook this registration held is unregistered before it takes over the other's.
    release();
    owner_ = std::move(other.owner_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Cancellation::Registration::~Registration() {
  release();
}

void Cancellation::Registration::release() {
  if (id_ == 0)
    return;
  // lock() yields null once the Cancellation is destroyed; its hooks went with it, so there is
  // nothing to erase.
  if (std::shared_ptr<Cancellation> owner = owner_.lock()) {
    std::lock_guard<std::mutex> lock(owner->mutex_);
    owner->hooks_.erase(id_);
  }
  id_ = 0;
}

void Cancellation::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_)
    return;
  cancelled_ = true;
  // Under the lock, so that a registration being destroyed waits for its hook to end.
  for (auto& [id, hook] : hooks_)
    hook();
  hooks_.clear();
}

bool Cancellation::isCancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

Cancellation::Registration Cancellation::onCancel(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) {
    hook();
    // A default Registration has id 0: its destructor does nothing, since the hook has already
    // run.
    return Registration();
  }
  // Ids start at 1, so 0 never names a stored hook.
  const uint64_t id = nextId_++;
  hooks_.emplace(id, std::move(hook));
  return Registration(weak_from_this(), id);
}

}  // namespace transfer
