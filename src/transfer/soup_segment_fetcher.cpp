#include "transfer/soup_segment_fetcher.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "log/log.h"
#include "system/file_handle.h"
#include "system/glib_ptr.h"
#include "transfer/mul_http_downloader.h"
#include "transfer/soup_cancel_token.h"
#include "transfer/soup_session.h"

namespace transfer {
namespace {

namespace sp = segment_plan;

// Send, receive and data-receive timeout of the probe and of every segment.
constexpr unsigned kIoTimeoutSeconds = 60;
constexpr size_t kReadBufferSize = 32768;
constexpr size_t kMaxContentRangeLength = 512;
constexpr char kProbeTag[] = "KVMulHttpDownloader::getFileSize";
constexpr char kSegmentTag[] = "KVMulHttpDownloader::_threadItemDownload";

constexpr const char* kDefaultContentType = "application/x-www-form-urlencoded";
constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/69.0.2228.0 Safari/537.36";

// One request and its response, with the body stream left to read.
struct Exchange {
  enum class Failure { kNone, kRequest, kConnect, kSend, kStatus };

  Exchange() = default;
  Exchange(Exchange&&) = default;
  ~Exchange() {
    // Closing an unfinished body drops the connection instead of draining it.
    if (body != nullptr)
      g_input_stream_close(body.get(), nullptr, nullptr);
  }

  int status() const { return static_cast<int>(soup_message_get_status(message.get())); }
  const char* header(const char* name) const {
    return soup_message_headers_get_one(soup_message_get_response_headers(message.get()), name);
  }
  Validators validators() const {
    Validators found;
    if (const char* etag = header("ETag"))
      found.etag = etag;
    if (const char* date = header("Last-Modified"))
      found.lastModified = date;
    return found;
  }

  utility::GObjectPtr<SoupMessage> message;
  utility::GObjectPtr<GInputStream> body;
  utility::GErrorPtr error;
  Failure failure = Failure::kNone;
};

Exchange exchange(SoupSession* session,
                  GUri* uri,
                  const char* method,
                  const SoupSegmentFetcher::HeaderSet& headers,
                  GCancellable* cancellable) {
  Exchange result;
  result.message = newSoupMessage(method, uri);
  if (result.message == nullptr) {
    result.failure = Exchange::Failure::kRequest;
    return result;
  }
  SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(result.message.get());
  for (const auto& [name, value] : headers)
    soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());
  result.body.reset(soup_session_send(session, result.message.get(), cancellable,
                                      utility::GErrorOut(result.error)));
  if (result.body == nullptr) {
    switch (soupFailedStep(result.error.get())) {
      case SoupFailedStep::kConnect:
        result.failure = Exchange::Failure::kConnect;
        break;
      case SoupFailedStep::kStatus:
        result.failure = Exchange::Failure::kStatus;
        break;
      case SoupFailedStep::kSend:
        result.failure = Exchange::Failure::kSend;
        break;
    }
  }
  return result;
}

// The cause of a failed libsoup call; `message` (may be null) tells a refused certificate apart.
FailureCause soupCause(const GError* error, SoupMessage* message) {
  FailureCause cause;
  cause.kind = FailureKind::kOther;
  cause.libraryCode = soupErrorCode(error);
  if (error == nullptr)
    return cause;
  if (error->domain == G_RESOLVER_ERROR) {
    cause.kind = FailureKind::kNameResolution;
  } else if (error->domain == G_TLS_ERROR) {
    cause.kind = FailureKind::kTls;
    const GTlsCertificateFlags flags = message != nullptr
                                           ? soup_message_get_tls_peer_certificate_errors(message)
                                           : static_cast<GTlsCertificateFlags>(0);
    if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA)
      cause.kind = FailureKind::kTlsUnknownIssuer;
    else if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY)
      cause.kind = FailureKind::kTlsWrongHost;
    else if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED))
      cause.kind = FailureKind::kTlsExpired;
  } else if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        cause.kind = FailureKind::kConnectionRefused;
        break;
      case G_IO_ERROR_TIMED_OUT:
        cause.kind = FailureKind::kTimeout;
        break;
      case G_IO_ERROR_HOST_NOT_FOUND:
        cause.kind = FailureKind::kNameResolution;
        break;
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
        cause.kind = FailureKind::kProxy;
        break;
      case G_IO_ERROR_CANCELLED:
        cause.kind = FailureKind::kCancelled;
        break;
      case G_IO_ERROR_PARTIAL_INPUT:
      case G_IO_ERROR_CONNECTION_CLOSED:
        cause.kind = FailureKind::kShortBody;
        break;
      default:
        break;
    }
  }
  return cause;
}

FailureCause statusCause(int status) {
  if (status == SOUP_STATUS_PROXY_AUTHENTICATION_REQUIRED)
    return FailureCause{FailureKind::kProxy, status, 0, 0};
  return FailureCause{FailureKind::kHttpStatus, status, 0, 0};
}

bool isSuccessStatus(int status) {
  return status >= 200 && status <= 299;
}

// A size written as decimal digits only, greater than 0 and within int64 (what a file offset can
// hold).
bool parseSize(const char* text, uint64_t& size) {
  if (text == nullptr || *text == '\0')
    return false;
  uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9')
      return false;
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  if (value == 0)
    return false;
  size = value;
  return true;
}

bool isWholeFile(const sp::ByteRange& range, uint64_t totalSize) {
  return range.first == 0 && range.last + 1 == totalSize;
}

// Whether a successful answer carries exactly `range` of a file of `totalSize` bytes: a 206 whose
// Content-Range names that range (and that total, when it names one), or a 200 when the range is
// the whole file. Anything else would put foreign bytes into the part file.
bool answersRange(const Exchange& answer, const sp::ByteRange& range, uint64_t totalSize) {
  SoupMessageHeaders* headers = soup_message_get_response_headers(answer.message.get());
  if (answer.status() == SOUP_STATUS_OK) {
    if (!isWholeFile(range, totalSize))
      return false;
    return soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH ||
           static_cast<uint64_t>(soup_message_headers_get_content_length(headers)) == totalSize;
  }
  if (answer.status() != SOUP_STATUS_PARTIAL_CONTENT)
    return false;
  goffset start = 0;
  goffset end = 0;
  goffset total = 0;
  if (!soup_message_headers_get_content_range(headers, &start, &end, &total))
    return false;
  return start >= 0 && end >= 0 && static_cast<uint64_t>(start) == range.first &&
         static_cast<uint64_t>(end) == range.last &&
         (total < 0 || static_cast<uint64_t>(total) == totalSize);
}

}  // namespace

SoupSegmentFetcher::SoupSegmentFetcher(std::string referer, std::string userAgent)
    : referer_(std::move(referer)), userAgent_(std::move(userAgent)) {}

void SoupSegmentFetcher::buildHeaders(HeaderSet& headers,
                                      const std::string& referer,
                                      const std::string& userAgent) {
  headers.try_emplace("Content-Type", kDefaultContentType);
  if (!userAgent.empty())
    headers["User-Agent"] = userAgent;
  else
    headers.try_emplace("User-Agent", kDefaultUserAgent);
  if (!referer.empty())
    headers["Referer"] = referer;
}

bool SoupSegmentFetcher::checkUrl(const std::string& url,
                                  int32_t& errorCode,
                                  int32_t& errorDetail) {
  int parseError = 0;
  if (parseDownloadUrl(url, parseError) != nullptr)
    return true;
  errorCode = KVMulHttpDownloader::kErrorCrack;
  errorDetail = parseError;
  return false;
}

ProbeResult SoupSegmentFetcher::probe(const std::string& url, Cancellation& cancel) {
  KV_LOG_AS(kProbeTag, "getFileSize 2");
  ProbeResult result;
  result.errorCode = KVMulHttpDownloader::kErrorProbe;
  utility::GObjectPtr<SoupSession> session = newSoupSession(kIoTimeoutSeconds);
  if (session == nullptr) {
    result.errorDetail = -1;
    result.cause = {FailureKind::kOther, 0, -1, 0};
    return result;
  }
  int parseError = 0;
  utility::GUriPtr uri = parseDownloadUrl(url, parseError);
  if (uri == nullptr) {
    result.errorDetail = parseError;
    result.cause = {FailureKind::kOther, 0, parseError, 0};
    KV_LOG_AS(kProbeTag, "get file size crack url error %d %d", result.errorCode,
              result.errorDetail);
    return result;
  }
  SoupCancelToken token;
  Cancellation::Registration hook = cancel.onCancel([&token] { token.requestStop(); });
  utility::GObjectPtr<GCancellable> cancellable = token.cancellable();

  // Fills the result's failure and logs when the attempt did not get a 2xx answer.
  auto failed = [&](const Exchange& answer) {
    const int code = soupErrorCode(answer.error.get());
    switch (answer.failure) {
      case Exchange::Failure::kRequest:
        KV_LOG_AS(kProbeTag, "get file size open request error %d", code);
        break;
      case Exchange::Failure::kConnect:
        KV_LOG_AS(kProbeTag, "get file size connect error %d", code);
        break;
      case Exchange::Failure::kSend:
        KV_LOG_AS(kProbeTag, "get file size send request error %d", code);
        break;
      case Exchange::Failure::kStatus:
        KV_LOG_AS(kProbeTag, "get file size query status error %d", code);
        break;
      case Exchange::Failure::kNone:
        if (isSuccessStatus(answer.status()))
          return false;
        result.errorDetail = answer.status();
        result.cause = statusCause(answer.status());
        KV_LOG_AS(kProbeTag, "get file size status error %d", answer.status());
        return true;
    }
    if (answer.error != nullptr)
      KV_LOG_AS(kProbeTag, "%s", answer.error->message);
    result.errorDetail = code;
    result.cause = soupCause(answer.error.get(), answer.message.get());
    return true;
  };

  HeaderSet headers{{"Connection", "close"}};
  buildHeaders(headers, referer_, userAgent_);
  {
    Exchange head = exchange(session.get(), uri.get(), "HEAD", headers, cancellable.get());
    if (!failed(head)) {
      if (parseSize(head.header("Content-Length"), result.size)) {
        result.ok = true;
        result.validators = head.validators();
      } else {
        result.errorDetail = 0;
        result.cause = {FailureKind::kOther, head.status(), 0, 0};
        KV_LOG_AS(kProbeTag, "get file size content length empty %d", result.errorDetail);
      }
    }
  }
  if (!result.ok && !cancel.isCancelled()) {
    KV_LOG_AS(kProbeTag, "get file size by HEAD failed %d_%d. try range", result.errorCode,
              result.errorDetail);
    result.errorDetail = 0;
    headers["Range"] = "bytes=0-0";
    Exchange range = exchange(session.get(), uri.get(), "GET", headers, cancellable.get());
    if (!failed(range)) {
      const char* contentRange = range.header("Content-Range");
      if (range.status() != SOUP_STATUS_PARTIAL_CONTENT || contentRange == nullptr ||
          strlen(contentRange) > kMaxContentRangeLength) {
        result.errorDetail = range.status();
        result.cause = statusCause(range.status());
        KV_LOG_AS(kProbeTag, "get file size range response error %d", range.status());
      } else {
        const char* slash = strrchr(contentRange, '/');
        if (slash != nullptr && parseSize(slash + 1, result.size)) {
          result.ok = true;
          result.validators = range.validators();
        } else {
          result.errorDetail = 0;
          result.cause = statusCause(range.status());
          KV_LOG_AS(kProbeTag, "parse content range error %s", contentRange);
        }
      }
    }
  }
  if (result.ok) {
    result.errorCode = 0;
    result.errorDetail = 0;
    result.cause = {};
  } else {
    result.size = 0;
  }
  KV_LOG_AS(kProbeTag, "getFileSize 4");
  return result;
}

RangeResult SoupSegmentFetcher::fetchRange(const RangeJob& job, Cancellation& cancel) {
  RangeResult result;
  auto fail = [&result](int32_t code, int32_t detail, FailureCause cause) {
    result.errorCode = code;
    result.errorDetail = detail;
    result.cause = cause;
    return result;
  };
  utility::GObjectPtr<SoupSession> session = newSoupSession(kIoTimeoutSeconds);
  if (session == nullptr) {
    KV_LOG_AS(kSegmentTag, "open error");
    return fail(KVMulHttpDownloader::kErrorOpen, -1, {FailureKind::kOther, 0, -1, 0});
  }
  int parseError = 0;
  utility::GUriPtr uri = parseDownloadUrl(job.url, parseError);
  if (uri == nullptr) {
    KV_LOG_AS(kSegmentTag, "crack error");
    return fail(KVMulHttpDownloader::kErrorCrack, parseError,
                {FailureKind::kOther, 0, parseError, 0});
  }
  SoupCancelToken token;
  Cancellation::Registration hook = cancel.onCancel([&token] { token.requestStop(); });
  utility::GObjectPtr<GCancellable> cancellable = token.cancellable();

  const sp::ByteRange range = sp::requestRange(job.segment, job.cachedSize);
  HeaderSet headers{{"Range", "bytes=" + sp::rangeText(range)}};
  if (!job.ifRange.empty())
    headers["If-Range"] = job.ifRange;
  buildHeaders(headers, referer_, userAgent_);
  Exchange answer = exchange(session.get(), uri.get(), "GET", headers, cancellable.get());
  const int code = soupErrorCode(answer.error.get());
  const FailureCause cause = soupCause(answer.error.get(), answer.message.get());
  switch (answer.failure) {
    case Exchange::Failure::kRequest:
      KV_LOG_AS(kSegmentTag, "open  request error");
      return fail(KVMulHttpDownloader::kErrorOpenRequest, code, cause);
    case Exchange::Failure::kConnect:
      KV_LOG_AS(kSegmentTag, "connect error");
      return fail(KVMulHttpDownloader::kErrorConnect, code, cause);
    case Exchange::Failure::kSend:
      KV_LOG_AS(kSegmentTag, "send request error");
      return fail(KVMulHttpDownloader::kErrorSendRequest, code, cause);
    case Exchange::Failure::kStatus:
      KV_LOG_AS(kSegmentTag, "query error");
      return fail(KVMulHttpDownloader::kErrorQuery, code, cause);
    case Exchange::Failure::kNone:
      break;
  }
  if (!isSuccessStatus(answer.status()))
    return fail(KVMulHttpDownloader::kErrorHttpStatus, answer.status(),
                statusCause(answer.status()));
  if (g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "https") == 0) {
    KV_LOG_AS(kSegmentTag, "useing SSL");
    KV_LOG_AS(kSegmentTag, "ssl flag is %d",
              static_cast<int>(soup_message_get_tls_peer_certificate_errors(answer.message.get())));
  }
  const char* contentLength = answer.header("Content-Length");
  KV_LOG_AS(kSegmentTag, "content length %s", contentLength != nullptr ? contentLength : "none");
  if (!answersRange(answer, range, job.totalSize)) {
    const char* contentRange = answer.header("Content-Range");
    KV_LOG_AS(kSegmentTag, "not the range asked for: status %d content range %s", answer.status(),
              contentRange != nullptr ? contentRange : "none");
    // With the probe's validator the server merely ignores ranges; with another, the file
    // changed since the probe.
    if (answer.status() == SOUP_STATUS_OK && !job.ifRange.empty() &&
        answer.validators().ifRange() != job.ifRange) {
      KV_LOG_AS(kSegmentTag, "if-range answered with the whole file: the server's file changed");
      result.serverFileChanged = true;
    }
    return fail(KVMulHttpDownloader::kErrorHttpStatus, answer.status(),
                statusCause(answer.status()));
  }

  FileHandle part;
  if (job.cachedSize == 0) {
    if (!part.create(job.partPath)) {
      const int error = errno;
      KV_LOG_AS(kSegmentTag, "open file error %d", error);
      return fail(KVMulHttpDownloader::kErrorCreatePart, error, fileFailure(error));
    }
  } else if (!part.openForReadWrite(job.partPath, FileHandle::IfMissing::kCreate) ||
             !part.seekToEnd()) {
    const int error = errno;
    KV_LOG_AS(kSegmentTag, "open file error %d", error);
    return fail(KVMulHttpDownloader::kErrorOpenPart, error, fileFailure(error));
  }

  const uint64_t wanted = range.length();
  uint64_t received = 0;
  const SoupLowSpeedLimit lowSpeed{SoupLowSpeedLimit().bytesPerSecond, lowSpeedSeconds_};
  SoupSpeedWindow speed;
  std::vector<uint8_t> buffer(kReadBufferSize);
  for (;;) {
    utility::GErrorPtr error;
    const gssize got = g_input_stream_read(answer.body.get(), buffer.data(), buffer.size(),
                                           cancellable.get(), utility::GErrorOut(error));
    if (cancel.isCancelled()) {
      fail(KVMulHttpDownloader::kErrorReadBody, G_IO_ERROR_CANCELLED,
           {FailureKind::kCancelled, 0, G_IO_ERROR_CANCELLED, 0});
      break;
    }
    if (got < 0) {
      const int readError = soupErrorCode(error.get());
      KV_LOG_AS(kSegmentTag, "error read %llu error:%d", static_cast<unsigned long long>(received),
                readError);
      KV_LOG_AS(kSegmentTag, "response info: %d content: %s", readError,
                error != nullptr ? error->message : "");
      fail(KVMulHttpDownloader::kErrorReadBody, readError, soupCause(error.get(), nullptr));
      if (result.cause.kind == FailureKind::kOther)
        result.cause.kind = FailureKind::kShortBody;
      break;
    }
    if (got == 0) {
      // A body that ends early (no length to hold it to) must not count as the part.
      if (received != wanted) {
        KV_LOG_AS(kSegmentTag, "error read %llu error:%d",
                  static_cast<unsigned long long>(received), G_IO_ERROR_PARTIAL_INPUT);
        fail(KVMulHttpDownloader::kErrorReadBody, G_IO_ERROR_PARTIAL_INPUT,
             {FailureKind::kShortBody, answer.status(), G_IO_ERROR_PARTIAL_INPUT, 0});
        break;
      }
      KV_LOG_AS(kSegmentTag, "part %s end", job.partPath.c_str());
      result.done = true;
      break;
    }
    if (static_cast<uint64_t>(got) > wanted - received) {
      KV_LOG_AS(kSegmentTag, "error read %llu error:%d",
                static_cast<unsigned long long>(received + got), G_IO_ERROR_INVALID_DATA);
      fail(KVMulHttpDownloader::kErrorReadBody, G_IO_ERROR_INVALID_DATA,
           {FailureKind::kLongBody, answer.status(), G_IO_ERROR_INVALID_DATA, 0});
      break;
    }
    if (!part.write(buffer.data(), static_cast<size_t>(got))) {
      const int writeError = errno;
      KV_LOG_AS(kSegmentTag, "write file error %d", writeError);
      fail(KVMulHttpDownloader::kErrorWritePart, writeError, fileFailure(writeError));
      break;
    }
    received += static_cast<uint64_t>(got);
    job.count(static_cast<uint64_t>(got));
    if (!soupSpeedAcceptable(speed, lowSpeed, static_cast<size_t>(got), g_get_monotonic_time())) {
      KV_LOG_AS(kSegmentTag, "body slower than %llu bytes/s for %u s",
                static_cast<unsigned long long>(lowSpeed.bytesPerSecond), lowSpeed.seconds);
      fail(KVMulHttpDownloader::kErrorReadBody, G_IO_ERROR_TIMED_OUT,
           {FailureKind::kTimeout, answer.status(), G_IO_ERROR_TIMED_OUT, 0});
      break;
    }
  }
  part.close();
  KV_LOG_AS(kSegmentTag, "thread end");
  return result;
}

}  // namespace transfer
