// WindowIPC: the message channel between processes of one user, addressed by a class name.
// The receiving end (create) is bound to a GLib main context and hands every message to an
// IWindowIPCHandle on that context's thread; a sending end (open) finds the receiver by class
// name and posts (number, wParam, lParam) without a payload.
//
// Transport: a Unix datagram socket file "kv-ipc-<className>" in the user's private runtime
// folder (system/runtime_folder.h), mode 0600, held like a NamedMutex (a lock file beside it),
// so no other user can take the name first and a receiver that died leaves nothing in the way.
// Each message is one fixed-size datagram of three 64-bit fields. The receiver still reads each
// sender's credentials from the kernel and drops (and logs) every message whose sender is
// another user: root, or a descriptor passed on, can reach the file all the same.
//
// Threads: one thread at a time per object. The receiving end must be destroyed on the thread
// that runs its context (or while nothing runs it). postMessage may be used from any thread by
// whoever owns the sending end.
#ifndef SYSTEM_WINDOW_IPC_H_
#define SYSTEM_WINDOW_IPC_H_

#include <glib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "system/glib_ptr.h"

namespace utility {

// Message numbers the receiver dispatches: every number above kWmUser, and kWmCopyData.
// Anything else is read and discarded.
constexpr unsigned kWmCopyData = 0x004A;
constexpr unsigned kWmUser = 0x0400;

class IWindowIPCHandle {
 public:
  virtual ~IWindowIPCHandle() = default;
  // Runs on the thread of the receiving end's context, in posting order per sender. The
  // result is ignored by the channel.
  virtual int onHandleWindowIPC(unsigned message, uint64_t wParam, int64_t lParam) = 0;
};

class WindowIPC {
 public:
  WindowIPC();
  ~WindowIPC();
  WindowIPC(const WindowIPC&) = delete;
  WindowIPC& operator=(const WindowIPC&) = delete;

  // Makes this object the receiving end named `className` (UTF-8 without '/', at most 80
  // bytes) and attaches it to `context` (null: the calling thread's default context, which is
  // the global default on the UI thread). `handler` is only looked through; it must outlive
  // this object. False when the name is taken (another receiver of this user holds it) or the
  // socket cannot be made, among others because the runtime folder is refused or the path is
  // too long for a socket address (logged); the handler is stored only on success. Whatever
  // this object held before is released first.
  bool create(const std::string& className,
              IWindowIPCHandle* handler,
              GMainContext* context = nullptr);

  // Makes this object a sending end to the receiver named `className`. Receivers carry no
  // window name, so only an empty `windowName` can match. False when no receiver of this user
  // has that name (not logged) or the lookup failed for another reason (logged).
  bool open(const std::string& className, const std::string& windowName = std::string());

  // Sends one message to the receiver found by open. False when nothing was opened, the
  // receiver has gone, or its queue stayed full for the short bound a post may wait (about
  // two seconds, so a burst of progress messages is not lost). Never waits for the handler.
  bool postMessage(unsigned message, uint64_t wParam, int64_t lParam);

  // True while this object is a receiving or a sending end.
  bool isOpen() const { return fd_ >= 0; }

 private:
  static gboolean onReadable(gint fd, GIOCondition condition, gpointer self);
  void readPending();
  void release();

  // The bound socket of a receiving end, or the connected socket of a sending end; -1 before.
  int fd_ = -1;
  // Receiving end only: the lock that holds the name, and the socket file (removed on release).
  int lockFd_ = -1;
  std::string boundPath_;
  IWindowIPCHandle* handler_ = nullptr;
  // Receiving end only: the source watching fd_ on the context it was attached to.
  utility::GSourcePtr source_;
};

}  // namespace utility

#endif  // SYSTEM_WINDOW_IPC_H_
