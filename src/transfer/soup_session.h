// The pieces every libsoup transfer of this program shares: a session made for the calling
// thread, the parsing of a download address, a message that trusts the system store plus the
// extra CA bundle (transfer::extraCaFile), and which step a failed send belongs to.
//
// Threads: a session is made, used and released on one thread (each segment, each client
// request has its own); nothing here is shared between threads. Cancel from another thread goes
// through the GCancellable given to the send and the reads (SoupCancelToken), never through the
// session.
#ifndef TRANSFER_SOUP_SESSION_H_
#define TRANSFER_SOUP_SESSION_H_

#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/glib_ptr.h"

namespace transfer {

// A session for the calling thread. `ioTimeoutSeconds` bounds connecting (it is the connect
// timeout), sending and every wait for response bytes. Bodies arrive exactly as sent: no
// Accept-Encoding is offered and nothing is decoded, which byte ranges and part files need. Proxies
// are the desktop's settings.
utility::GObjectPtr<SoupSession> newSoupSession(unsigned ioTimeoutSeconds);
// The same with its own bound for connecting: the session's timeout is `connectTimeoutSeconds`,
// and each request that holds a SoupConnectWatch gets `ioTimeoutSeconds` once connected.
utility::GObjectPtr<SoupSession> newSoupSession(unsigned ioTimeoutSeconds,
                                                unsigned connectTimeoutSeconds);

// Watches the connection of one request sent through a session of the two-timeout form above:
// once its socket is connected the socket's timeout becomes `ioTimeoutSeconds` (the session's own
// bounded only the connect), and connected() tells whether the request got that far. Make it
// before the send; the request must outlive it. A reused connection keeps what it was given.
class SoupConnectWatch {
 public:
  SoupConnectWatch(SoupMessage* message, unsigned ioTimeoutSeconds);
  ~SoupConnectWatch();
  SoupConnectWatch(const SoupConnectWatch&) = delete;
  SoupConnectWatch& operator=(const SoupConnectWatch&) = delete;

  bool connected() const { return connected_; }

 private:
  static void onNetworkEvent(SoupMessage* message,
                             GSocketClientEvent event,
                             GIOStream* connection,
                             gpointer self);

  SoupMessage* message_;
  unsigned ioTimeoutSeconds_;
  gulong handler_ = 0;
  bool connected_ = false;
};

// The low-speed limit of a libsoup body, the counterpart of libcurl's: the session's timeout ends
// a peer that sends nothing, this one ends a peer that trickles a byte now and then.
struct SoupLowSpeedLimit {
  std::uint64_t bytesPerSecond = 100;
  unsigned seconds = 30;
};

// One body measured against a SoupLowSpeedLimit, window by window.
struct SoupSpeedWindow {
  gint64 startUs = 0;  // g_get_monotonic_time() when the window began; 0: not begun
  std::uint64_t bytes = 0;
};

// Counts `received` bytes (0 is fine) at `nowUs` (g_get_monotonic_time()). False when a whole
// window of `limit.seconds` brought fewer than bytesPerSecond * seconds bytes: the caller ends
// the request. A window that passed begins the next one.
bool soupSpeedAcceptable(SoupSpeedWindow& window,
                         const SoupLowSpeedLimit& limit,
                         std::size_t received,
                         gint64 nowUs);

// An "http://" or "https://" address (scheme in any case) with a host of at most 255 characters;
// null otherwise, with `errorCode` set to a GUriError code.
utility::GUriPtr parseDownloadUrl(const std::string& url, int& errorCode);

// A request whose TLS peer must verify against the system store or, failing that, against the
// extra CA bundle with the request's host name. Verification is never switched off.
utility::GObjectPtr<SoupMessage> newSoupMessage(const char* method, GUri* uri);

// Which part of a request a soup_session_send error stopped at.
enum class SoupFailedStep {
  kConnect,  // name resolution, connection refused or unreachable
  kSend,     // TLS, sending, timeouts, cancel
  kStatus,   // the response could not be read as HTTP
};
SoupFailedStep soupFailedStep(const GError* error);

// The number that stands for a GError as a system error code (its code; -1 for none).
int soupErrorCode(const GError* error);

}  // namespace transfer

#endif  // TRANSFER_SOUP_SESSION_H_
