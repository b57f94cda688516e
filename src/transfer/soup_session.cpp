/*
 * Builds the per-thread libsoup pieces the transfers share. libsoup has a single timeout, so
 * sessions are split into a connect bound and a later per-socket bound, and a network-event watch
 * applies the later bound. Also here are a windowed low-speed check, URL validation, message
 * creation with the extra-bundle TLS check attached, and a mapping of send errors to a failed
 * step. A caller makes a session, parses the URL, creates the message, holds a SoupConnectWatch
 * across the send and passes each body read through soupSpeedAcceptable.
 */
#include "transfer/soup_session.h"

#include <cstring>

#include "transfer/soup_tls_trust.h"

namespace transfer {
namespace {

// Compared with strlen of the host exactly as g_uri_get_host returns it.
constexpr size_t kMaxHostLength = 255;

}  // namespace

utility::GObjectPtr<SoupSession> newSoupSession(unsigned ioTimeoutSeconds) {
  // In the one-timeout form, connecting and every later wait share ioTimeoutSeconds, so no
  // SoupConnectWatch is needed to widen anything.
  return newSoupSession(ioTimeoutSeconds, ioTimeoutSeconds);
}

utility::GObjectPtr<SoupSession> newSoupSession(unsigned ioTimeoutSeconds,
                                                unsigned connectTimeoutSeconds) {
  // libsoup has one timeout for connecting and for every wait after it: the session gets the
  // connect's, and SoupConnectWatch sets the longer one on the socket once it is connected.
  utility::GObjectPtr<SoupSession> session(soup_session_new_with_options(
      "timeout", connectTimeoutSeconds, "idle-timeout", ioTimeoutSeconds, nullptr));
  // The decoder would offer Accept-Encoding; a compressed answer to a byte range cannot be
  // placed into a part file.
  soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
  return session;
}

SoupConnectWatch::SoupConnectWatch(SoupMessage* message, unsigned ioTimeoutSeconds)
    : message_(message), ioTimeoutSeconds_(ioTimeoutSeconds) {
  // The handler gets the raw `this`; copying is deleted and the destructor disconnects, so the
  // watch must stay in place while the message can still emit.
  handler_ = g_signal_connect(message, "network-event", G_CALLBACK(&onNetworkEvent), this);
}

SoupConnectWatch::~SoupConnectWatch() {
  g_signal_handler_disconnect(message_, handler_);
}

void SoupConnectWatch::onNetworkEvent(SoupMessage*,
                                      GSocketClientEvent event,
                                      GIOStream* connection,
                                      gpointer self) {
  auto* watch = static_cast<SoupConnectWatch*>(self);
  // Only CONNECTED marks connected_; the timeout is set on a later event because libsoup
  // overwrites the socket's timeout at connect time.
  if (event == G_SOCKET_CLIENT_CONNECTED)
    watch->connected_ = true;
  // libsoup gives the socket the session's timeout when it connects, and announces the TLS
  // handshake (https) or the finished connection (http) right after.
  if ((event != G_SOCKET_CLIENT_TLS_HANDSHAKING && event != G_SOCKET_CLIENT_COMPLETE) ||
      connection == nullptr)
    return;
  GIOStream* base = connection;
  utility::GObjectPtr<GIOStream> tlsBase;
  // For https the event's stream is the TLS wrapper and the socket sits under its base-io-stream;
  // g_object_get hands back a new reference, which tlsBase releases on return.
  if (G_IS_TLS_CONNECTION(connection)) {
    GIOStream* inner = nullptr;
    g_object_get(connection, "base-io-stream", &inner, nullptr);
    tlsBase.reset(inner);
    base = inner;
  }
  // A plain http connection arrives here directly as a GSocketConnection; any other stream type is
  // left untouched.
  if (base != nullptr && G_IS_SOCKET_CONNECTION(base))
    g_socket_set_timeout(g_socket_connection_get_socket(G_SOCKET_CONNECTION(base)),
                         watch->ioTimeoutSeconds_);
}

bool soupSpeedAcceptable(SoupSpeedWindow& window,
                         const SoupLowSpeedLimit& limit,
                         std::size_t received,
                         gint64 nowUs) {
  // The first call starts the window at its own time, which is why startUs 0 can mean not begun.
  if (window.startUs == 0)
    window.startUs = nowUs;
  window.bytes += received;
  const gint64 windowUs = static_cast<gint64>(limit.seconds) * G_USEC_PER_SEC;
  // With the defaults of 100 B/s and 30 s, calls less than 30 s after startUs always pass. The
  // first call at or past 30 s compares the total against 3000 bytes, so 2999 fails. That call's
  // own bytes count toward the finished window, and the next window starts empty at nowUs.
  if (nowUs - window.startUs < windowUs)
    return true;
  const bool fastEnough = window.bytes >= limit.bytesPerSecond * limit.seconds;
  window = SoupSpeedWindow{nowUs, 0};
  return fastEnough;
}

utility::GUriPtr parseDownloadUrl(const std::string& url, int& errorCode) {
  errorCode = 0;
  utility::GErrorPtr error;
  utility::GUriPtr uri(g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS),
                                   utility::GErrorOut(error)));
  if (uri == nullptr) {
    // A null URI with no GError still reports a GUriError code.
    errorCode = error != nullptr ? error->code : G_URI_ERROR_FAILED;
    return nullptr;
  }
  const char* scheme = g_uri_get_scheme(uri.get());
  if (scheme == nullptr ||
      (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0)) {
    errorCode = G_URI_ERROR_BAD_SCHEME;
    return nullptr;
  }
  const char* host = g_uri_get_host(uri.get());
  // An empty host is refused like a missing one.
  if (host == nullptr || *host == '\0' || strlen(host) > kMaxHostLength) {
    errorCode = G_URI_ERROR_BAD_HOST;
    return nullptr;
  }
  return uri;
}

utility::GObjectPtr<SoupMessage> newSoupMessage(const char* method, GUri* uri) {
  utility::GObjectPtr<SoupMessage> message(soup_message_new_from_uri(method, uri));
  // On a null message no TLS handler is attached and null is returned, so callers must check.
  if (message != nullptr)
    attachSoupTlsTrust(message.get());
  return message;
}

SoupFailedStep soupFailedStep(const GError* error) {
  // A missing error is filed under kSend, the step that also covers cancel and timeouts.
  if (error == nullptr)
    return SoupFailedStep::kSend;
  if (error->domain == G_RESOLVER_ERROR)
    return SoupFailedStep::kConnect;
  // Resolver failures and these socket errors mean no connection was ever made.
  if (error->domain == G_IO_ERROR &&
      (error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_HOST_UNREACHABLE ||
       error->code == G_IO_ERROR_NETWORK_UNREACHABLE || error->code == G_IO_ERROR_HOST_NOT_FOUND ||
       error->code == G_IO_ERROR_PROXY_FAILED))
    return SoupFailedStep::kConnect;
  // Parsing or encoding errors mean an answer came back but was not usable HTTP.
  if (error->domain == SOUP_SESSION_ERROR &&
      (error->code == SOUP_SESSION_ERROR_PARSING || error->code == SOUP_SESSION_ERROR_ENCODING))
    return SoupFailedStep::kStatus;
  return SoupFailedStep::kSend;
}

int soupErrorCode(const GError* error) {
  return error != nullptr ? error->code : -1;
}

}  // namespace transfer
