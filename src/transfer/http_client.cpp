/*
 * Runs one GET in two calls. open builds the libsoup session and splits the URL into host, port
 * and path. sendRequest then sends the stored headers and streams the body to the sink in blocks
 * of up to kReceiveBufferSize bytes. Session, URL, message and send failures, and a body that is
 * too slow, reach the sink as onHttpError with a step constant. A read error, or a sink callback
 * that returns false, ends the request without onHttpError. close drops the URI and session so
 * that open can run again.
 */
#include "transfer/http_client.h"

#include <vector>

#include "log/log.h"
#include "transfer/request_defaults.h"

namespace utility {
namespace {

constexpr size_t kReceiveBufferSize = 32768;
// Bounds every wait of the request, the connect and each read included.
constexpr unsigned kReceiveTimeoutSeconds = 15;

// Maps the stage where libsoup's send failed to a step constant; kSend and any other value fall
// through to kStepSend.
int stepFor(transfer::SoupFailedStep failed) {
  switch (failed) {
    case transfer::SoupFailedStep::kConnect:
      return CHttpClient::kStepConnect;
    case transfer::SoupFailedStep::kStatus:
      return CHttpClient::kStepStatus;
    case transfer::SoupFailedStep::kSend:
      break;
  }
  return CHttpClient::kStepSend;
}

}  // namespace

void CHttpClient::setHeader(const std::string& name, const std::string& value) {
  headers[name] = value;
}

void CHttpClient::removeHeader(const std::string& name) {
  headers.erase(name);
}

bool CHttpClient::open(const std::string& url, IHttpClientSink* clientSink) {
  sink = clientSink;
  // The session gets the 15-second bound first; if it cannot be made, the sink hears kStepOpen
  // with code -1.
  internet = transfer::newSoupSession(kReceiveTimeoutSeconds);
  if (internet == nullptr) {
    if (sink != nullptr)
      sink->onHttpError(kStepOpen, -1);
    return false;
  }
  int errorCode = 0;
  uri_ = transfer::parseDownloadUrl(url, errorCode);
  if (uri_ == nullptr) {
    if (sink != nullptr)
      sink->onHttpError(kStepUrl, errorCode);
    return false;
  }
  host = g_uri_get_host(uri_.get());
  https = g_ascii_strcasecmp(g_uri_get_scheme(uri_.get()), "https") == 0;
  // A URI without an explicit port gets its scheme's default: 443 for https, 80 for anything else.
  port = g_uri_get_port(uri_.get()) > 0 ? g_uri_get_port(uri_.get()) : (https ? 443 : 80);
  path = g_uri_get_path(uri_.get());
  // The query stays on the path behind its "?", so host, port and path together describe the whole
  // target.
  if (const char* query = g_uri_get_query(uri_.get()))
    path += std::string("?") + query;
  return true;
}

bool CHttpClient::sendRequest() {
  // Called without a successful open or without a sink, it fails without telling the sink.
  if (internet == nullptr || uri_ == nullptr || sink == nullptr)
    return false;
  GObjectPtr<SoupMessage> message = transfer::newSoupMessage("GET", uri_.get());
  if (message == nullptr) {
    sink->onHttpError(kStepSend, -1);
    return false;
  }
  // The defaults are written into the stored map itself, so they stay for later requests on this
  // object until removeHeader drops them.
  if (headers.find("Content-Type") == headers.end())
    headers["Content-Type"] = transfer::kDefaultContentType;
  if (headers.find("User-Agent") == headers.end())
    headers["User-Agent"] = transfer::kDefaultUserAgent;
  SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : headers)
    soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());

  // With no cancel token the cancellable is null, and neither the send nor the reads can be
  // interrupted.
  GObjectPtr<GCancellable> cancellable =
      cancelToken_ != nullptr ? cancelToken_->cancellable() : nullptr;
  GErrorPtr error;
  GObjectPtr<GInputStream> body(
      soup_session_send(internet.get(), message.get(), cancellable.get(), GErrorOut(error)));
  if (body == nullptr) {
    KV_LOG("request to %s:%d failed: %s", host.c_str(), port,
           error != nullptr ? error->message : "");
    sink->onHttpError(stepFor(transfer::soupFailedStep(error.get())),
                      transfer::soupErrorCode(error.get()));
    return false;
  }
  const int status = static_cast<int>(soup_message_get_status(message.get()));
  SoupMessageHeaders* responseHeaders = soup_message_get_response_headers(message.get());
  // The length is known only when the response uses Content-Length framing; chunked or
  // close-delimited bodies report -1.
  const int64_t contentLength =
      soup_message_headers_get_encoding(responseHeaders) == SOUP_ENCODING_CONTENT_LENGTH
          ? soup_message_headers_get_content_length(responseHeaders)
          : -1;
  // Closing an unfinished body drops the connection rather than draining it.
  auto closeBody = [&] { g_input_stream_close(body.get(), nullptr, nullptr); };
  // A sink that rejects the headers, for example over a non-2xx status, ends the request before
  // any body is read.
  if (!sink->onHttpRecvHeader(contentLength, status)) {
    closeBody();
    return false;
  }
  KV_LOG("total %lld", static_cast<long long>(contentLength));

  std::vector<uint8_t> buffer(kReceiveBufferSize);
  transfer::SoupSpeedWindow speed;
  for (;;) {
    const gssize got = g_input_stream_read(body.get(), buffer.data(), buffer.size(),
                                           cancellable.get(), GErrorOut(error));
    // A read error or cancellation returns false without onHttpError, so the sink learns of it
    // only because onHttpComplete never comes.
    if (got < 0) {
      KV_LOG("read failed: %s", error != nullptr ? error->message : "");
      closeBody();
      return false;
    }
    if (got == 0)
      break;
    // Each block is fed to the speed window with the monotonic clock. A body that stays below
    // lowSpeed_ is cut off and reported as a kStepSend timeout.
    if (!transfer::soupSpeedAcceptable(speed, lowSpeed_, static_cast<size_t>(got),
                                       g_get_monotonic_time())) {
      KV_LOG("body slower than %llu bytes/s for %u s",
             static_cast<unsigned long long>(lowSpeed_.bytesPerSecond), lowSpeed_.seconds);
      closeBody();
      sink->onHttpError(kStepSend, G_IO_ERROR_TIMED_OUT);
      return false;
    }
    if (!sink->onHttpRecvData(buffer.data(), static_cast<size_t>(got))) {
      closeBody();
      return false;
    }
  }
  closeBody();
  sink->onHttpComplete();
  return true;
}

void CHttpClient::close() {
  // Without the URI a later sendRequest refuses until open runs again; the headers and the sink
  // are kept.
  uri_.reset();
  internet.reset();
}

}  // namespace utility
