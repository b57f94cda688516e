/*
 * Implements WindowIPC over a Unix datagram socket. create claims and binds the socket file
 * through claimRuntimeSocket and watches it with a GLib fd source; open connects a plain socket to
 * that file; postMessage sends one 24-byte WireMessage. readPending, run by onReadable on the
 * context's thread, checks each datagram's sender and size before handing it on. release undoes
 * either role and runs first in create, open and the destructor, so an object is one end at a
 * time.
 */
#include "system/window_ipc.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "log/log.h"
#include "system/runtime_folder.h"

namespace utility {
namespace {

constexpr size_t kMaxClassNameBytes = 80;
// How long a post may wait for room in a full receiver queue (the kernel keeps only a few
// datagrams per socket, far fewer than a burst of progress messages).
constexpr auto kPostRoomWait = std::chrono::milliseconds(2000);
// Datagrams read per wake-up, so a flood cannot hold the UI thread.
constexpr int kMaxReadsPerWake = 64;

// Both ends rely on this layout; the fixed size lets readPending reject any datagram of another
// length, and numbers above UINT32_MAX are dropped as malformed.
struct WireMessage {
  uint64_t number;
  uint64_t wParam;
  int64_t lParam;
};
static_assert(sizeof(WireMessage) == 24, "the wire message is three 64-bit fields");

bool usableClassName(const std::string& className) {
  return !className.empty() && className.size() <= kMaxClassNameBytes;
}

std::string socketFileName(const std::string& className) {
  return "kv-ipc-" + className;
}

// With kWmUser 0x0400 and kWmCopyData 0x004A, 0x0401 and 0x004A are dispatched, while 0x0400
// itself and 0x0010 are read and dropped.
bool dispatches(uint64_t number) {
  return number > kWmUser || number == kWmCopyData;
}

}  // namespace

WindowIPC::WindowIPC() = default;

WindowIPC::~WindowIPC() {
  release();
}

void WindowIPC::release() {
  source_.reset();
  // Removed while the lock still guards it, so the file never vanishes under the next receiver.
  if (!boundPath_.empty())
    ::unlink(boundPath_.c_str());
  boundPath_.clear();
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  if (lockFd_ >= 0)
    ::close(lockFd_);
  lockFd_ = -1;
  handler_ = nullptr;
}

bool WindowIPC::create(const std::string& className,
                       IWindowIPCHandle* handler,
                       GMainContext* context) {
  release();
  if (!usableClassName(className)) {
    KV_LOG("class name is not usable: %s", className.c_str());
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    const int error = errno;
    KV_LOG("create channel %s failed! error = %d.", className.c_str(), error);
    return false;
  }
  const int on = 1;
  // SO_PASSCRED makes the kernel attach the sender's credentials to every datagram, which
  // readPending needs to drop messages from other users.
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) {
    const int error = errno;
    KV_LOG("create channel %s failed! error = %d.", className.c_str(), error);
    ::close(fd);
    return false;
  }
  std::string reason;
  // fd_ is set only once the name is claimed, so each failure branch closes the new socket itself
  // and fd_ stays -1.
  switch (
      usystem::claimRuntimeSocket(fd, socketFileName(className), &lockFd_, &boundPath_, reason)) {
    case usystem::SocketClaim::kClaimed:
      break;
    case usystem::SocketClaim::kHeldByAnother:
      KV_LOG("create channel %s failed! another receiver holds the name.", className.c_str());
      ::close(fd);
      return false;
    case usystem::SocketClaim::kFailed:
      KV_LOG("create channel %s failed! %s", className.c_str(), reason.c_str());
      ::close(fd);
      return false;
  }
  fd_ = fd;
  handler_ = handler;
  source_.reset(g_unix_fd_source_new(fd_, G_IO_IN));
  // A handler that runs a nested loop (a modal box) still receives the messages after it, as
  // the messages of a window keep flowing during a modal loop.
  g_source_set_can_recurse(source_.get(), TRUE);
  g_source_set_callback(source_.get(), G_SOURCE_FUNC(&WindowIPC::onReadable), this, nullptr);
  GMainContext* target =
      context ? g_main_context_ref(context) : g_main_context_ref_thread_default();
  g_source_attach(source_.get(), target);
  g_main_context_unref(target);
  return true;
}

bool WindowIPC::open(const std::string& className, const std::string& windowName) {
  release();
  // Receivers never carry a window name, so a non-empty windowName fails here before any lookup.
  if (!usableClassName(className) || !windowName.empty())
    return false;
  sockaddr_un address;
  socklen_t length = 0;
  std::string reason;
  if (!usystem::runtimeSocketAddress(socketFileName(className), &address, &length, reason)) {
    KV_LOG("className:%s, windowName:%s, %s", className.c_str(), windowName.c_str(),
           reason.c_str());
    return false;
  }
  // Left blocking: postMessage passes MSG_DONTWAIT on each send and does its own bounded wait with
  // poll.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    KV_LOG("className:%s, windowName:%s, error:%d", className.c_str(), windowName.c_str(), error);
    return false;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    // Nobody bound the name: the peer does not exist, which is no error.
    if (error != ECONNREFUSED && error != ENOENT)
      KV_LOG("className:%s, windowName:%s, error:%d", className.c_str(), windowName.c_str(), error);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool WindowIPC::postMessage(unsigned message, uint64_t wParam, int64_t lParam) {
  // source_ is set only on a receiving end, which has no connected peer, so posting from it is
  // refused.
  if (fd_ < 0 || source_)
    return false;
  const WireMessage wire{message, wParam, lParam};
  const auto deadline = std::chrono::steady_clock::now() + kPostRoomWait;
  while (true) {
    // MSG_NOSIGNAL keeps a gone receiver from raising SIGPIPE; a datagram goes whole or not at
    // all, so any other count ends the post as a failure.
    const ssize_t sent = ::send(fd_, &wire, sizeof(wire), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(sizeof(wire)))
      return true;
    if (sent >= 0 || (errno != EAGAIN && errno != EINTR))
      return false;
    // The time left is recomputed on every pass, so retries after EINTR or an early wake-up stay
    // within the 2000 ms total.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    pollfd room{fd_, POLLOUT, 0};
    if (::poll(&room, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
      return false;
  }
}

gboolean WindowIPC::onReadable(gint, GIOCondition, gpointer self) {
  static_cast<WindowIPC*>(self)->readPending();
  return G_SOURCE_CONTINUE;
}

void WindowIPC::readPending() {
  // Anything beyond kMaxReadsPerWake stays queued and keeps the descriptor readable, so the source
  // fires again on a later loop iteration; fd_ turns -1 if a handler call released this object.
  for (int reads = 0; reads < kMaxReadsPerWake && fd_ >= 0; ++reads) {
    WireMessage wire;
    iovec part{&wire, sizeof(wire)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr header;
    std::memset(&header, 0, sizeof(header));
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    const ssize_t received = ::recvmsg(fd_, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    // EAGAIN means the queue is empty and ends this pass; EINTR retries but still counts toward
    // the limit.
    if (received < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    const ucred* sender = nullptr;
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
      if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_CREDENTIALS &&
          item->cmsg_len >= CMSG_LEN(sizeof(ucred)))
        sender = reinterpret_cast<const ucred*>(CMSG_DATA(item));
    }
    // A datagram that arrives without credentials is treated as coming from another user.
    if (!sender || sender->uid != ::getuid()) {
      KV_LOG("drop message from another user, uid:%ld, pid:%ld",
             sender ? static_cast<long>(sender->uid) : -1L,
             sender ? static_cast<long>(sender->pid) : -1L);
      continue;
    }
    // MSG_TRUNC marks a datagram longer than 24 bytes that was cut to fit; a shorter one fails the
    // size test.
    if (received != static_cast<ssize_t>(sizeof(wire)) || (header.msg_flags & MSG_TRUNC) ||
        wire.number > UINT32_MAX) {
      KV_LOG("drop malformed message, size:%ld, pid:%ld", static_cast<long>(received),
             static_cast<long>(sender->pid));
      continue;
    }
    if (handler_ && dispatches(wire.number))
      handler_->onHandleWindowIPC(static_cast<unsigned>(wire.number), wire.wParam, wire.lParam);
  }
}

}  // namespace utility
