#include "transfer/soup_session.h"

#include <cstring>

#include "transfer/soup_tls_trust.h"

namespace transfer {
namespace {

constexpr size_t kMaxHostLength = 255;

}  // namespace

utility::GObjectPtr<SoupSession> newSoupSession(unsigned ioTimeoutSeconds) {
  utility::GObjectPtr<SoupSession> session(soup_session_new_with_options(
      "timeout", ioTimeoutSeconds, "idle-timeout", ioTimeoutSeconds, nullptr));
  // The decoder would offer Accept-Encoding; a compressed answer to a byte range cannot be
  // placed into a part file.
  soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
  return session;
}

bool soupSpeedAcceptable(SoupSpeedWindow& window,
                         const SoupLowSpeedLimit& limit,
                         std::size_t received,
                         gint64 nowUs) {
  if (window.startUs == 0)
    window.startUs = nowUs;
  window.bytes += received;
  const gint64 windowUs = static_cast<gint64>(limit.seconds) * G_USEC_PER_SEC;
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
  if (host == nullptr || *host == '\0' || strlen(host) > kMaxHostLength) {
    errorCode = G_URI_ERROR_BAD_HOST;
    return nullptr;
  }
  return uri;
}

utility::GObjectPtr<SoupMessage> newSoupMessage(const char* method, GUri* uri) {
  utility::GObjectPtr<SoupMessage> message(soup_message_new_from_uri(method, uri));
  if (message != nullptr)
    attachSoupTlsTrust(message.get());
  return message;
}

SoupFailedStep soupFailedStep(const GError* error) {
  if (error == nullptr)
    return SoupFailedStep::kSend;
  if (error->domain == G_RESOLVER_ERROR)
    return SoupFailedStep::kConnect;
  if (error->domain == G_IO_ERROR &&
      (error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_HOST_UNREACHABLE ||
       error->code == G_IO_ERROR_NETWORK_UNREACHABLE || error->code == G_IO_ERROR_HOST_NOT_FOUND ||
       error->code == G_IO_ERROR_PROXY_FAILED))
    return SoupFailedStep::kConnect;
  if (error->domain == SOUP_SESSION_ERROR &&
      (error->code == SOUP_SESSION_ERROR_PARSING || error->code == SOUP_SESSION_ERROR_ENCODING))
    return SoupFailedStep::kStatus;
  return SoupFailedStep::kSend;
}

int soupErrorCode(const GError* error) {
  return error != nullptr ? error->code : -1;
}

}  // namespace transfer
