// A cancellation object: interruptible work registers how to interrupt it, and whoever owns the
// work cancels it from any thread. A download's caller passes one in its DownloadContext; the
// model cancels its one at shutdown, kv-fetch on SIGINT/SIGTERM.
//
// Threads: every member may be called from any thread. Hooks run on the thread that calls
// cancel() (or onCancel, when already cancelled), under the object's lock: they must be quick and
// must not register or unregister on the same object. A Registration's destructor waits for a
// hook of its own that is running.
//
// Ownership: made with std::make_shared (registrations keep a weak reference to it).
#ifndef TRANSFER_CANCELLATION_H_
#define TRANSFER_CANCELLATION_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace transfer {

class Cancellation : public std::enable_shared_from_this<Cancellation> {
 public:
  // Unregisters its hook when destroyed.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class Cancellation;
    Registration(std::weak_ptr<Cancellation> owner, uint64_t id)
        : owner_(std::move(owner)), id_(id) {}
    void release();

    std::weak_ptr<Cancellation> owner_;
    uint64_t id_ = 0;
  };

  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // Runs every registered hook once; later registrations run at once. Repeated calls do nothing.
  void cancel();
  bool isCancelled() const;
  // `hook` runs when cancel() is called, or right here when it already was.
  [[nodiscard]] Registration onCancel(std::function<void()> hook);

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  uint64_t nextId_ = 1;
  std::map<uint64_t, std::function<void()>> hooks_;
};

}  // namespace transfer

#endif  // TRANSFER_CANCELLATION_H_
