// Cancellation of one transfer at a time over libsoup: the transfer takes the current
// GCancellable for its send and every read; requestStop cancels it from any thread, so a blocked
// connect, send or read returns at once. reset() starts the next transfer with a fresh one, which
// an earlier requestStop no longer reaches.
//
// Threads: every member may be called from any thread.
#ifndef TRANSFER_SOUP_CANCEL_TOKEN_H_
#define TRANSFER_SOUP_CANCEL_TOKEN_H_

#include <gio/gio.h>

#include <mutex>

#include "system/glib_ptr.h"

namespace transfer {

class SoupCancelToken {
 public:
  SoupCancelToken();
  SoupCancelToken(const SoupCancelToken&) = delete;
  SoupCancelToken& operator=(const SoupCancelToken&) = delete;

  // Replaces a cancelled (or unused) cancellable by a fresh one.
  void reset();
  // Cancels the current transfer; stays in effect until reset().
  void requestStop();
  bool isStopRequested() const;
  // A reference to the current cancellable, for the send and the reads of one transfer.
  utility::GObjectPtr<GCancellable> cancellable() const;

 private:
  mutable std::mutex mutex_;
  utility::GObjectPtr<GCancellable> cancellable_;
};

}  // namespace transfer

#endif  // TRANSFER_SOUP_CANCEL_TOKEN_H_
