/*
 * Fetches the file over libsoup for the segmented downloader: probe finds its size and validators,
 * first with a HEAD and then with a one-byte range GET, and fetchRange fetches one part's byte
 * range into its part file. Exchange wraps one request and its response, mapping the step at which
 * a send stopped; soupCause turns a GError into a failure kind. RangeFetch runs a range as a chain
 * of send, check the answer, open the part and read the body, each step recording a
 * DownloadFailure and ending the chain when it fails. Each request gets its own session, and the
 * download's cancellation cancels that request's GCancellable so a blocked call returns.
 */
#include "transfer/soup_segment_fetcher.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "log/log.h"
#include "system/glib_ptr.h"
#include "transfer/range_receiver.h"
#include "transfer/request_defaults.h"
#include "transfer/soup_cancel_token.h"
#include "transfer/soup_session.h"

namespace transfer {
namespace {

namespace sp = segment_plan;

// The connect timeout of the probe and of every range, and the send, receive and data-receive
// timeout once connected.
constexpr unsigned kConnectTimeoutSeconds = 8;
constexpr unsigned kIoTimeoutSeconds = 60;
// Bytes asked of the body stream per read; each chunk read is handed whole to the receiver.
constexpr size_t kReadBufferSize = 32768;
// A probe answer whose Content-Range is longer than this is rejected before it is parsed.
constexpr size_t kMaxContentRangeLength = 512;

// One request and its response, with the body stream left to read.
class Exchange {
 public:
  // Where send stopped: kRequest when no message could be built; kConnect, kSend or kStatus as
  // mapped from the error; kNone when a body stream came back, whatever its status.
  enum class Failure { kNone, kRequest, kConnect, kSend, kStatus };

  Exchange() = default;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() {
    // Closing an unfinished body drops the connection instead of draining it.
    if (body_ != nullptr)
      g_input_stream_close(body_.get(), nullptr, nullptr);
  }

  // Sends `method` for `uri` with `headers`; failure() tells which step failed.
  void send(SoupSession* session,
            GUri* uri,
            const char* method,
            const SoupSegmentFetcher::HeaderSet& headers,
            GCancellable* cancellable) {
    message_ = newSoupMessage(method, uri);
    if (message_ == nullptr) {
      failure_ = Failure::kRequest;
      return;
    }
    SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(message_.get());
    for (const auto& [name, value] : headers)
      soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());
    // Armed before the send so that connected() can later tell whether a timeout came before or
    // after the connection stood.
    watch_.emplace(message_.get(), kIoTimeoutSeconds);
    body_.reset(
        soup_session_send(session, message_.get(), cancellable, utility::GErrorOut(error_)));
    if (body_ != nullptr)
      return;
    // A timeout before the connection stood is the connect's.
    const bool connectTimedOut = error_ != nullptr && error_->domain == G_IO_ERROR &&
                                 error_->code == G_IO_ERROR_TIMED_OUT && !watch_->connected();
    // A G_IO_ERROR_TIMED_OUT while the watch saw no connection counts as kConnect whatever
    // soupFailedStep says; every other error takes soupFailedStep's step.
    switch (connectTimedOut ? SoupFailedStep::kConnect : soupFailedStep(error_.get())) {
      case SoupFailedStep::kConnect:
        failure_ = Failure::kConnect;
        break;
      case SoupFailedStep::kStatus:
        failure_ = Failure::kStatus;
        break;
      case SoupFailedStep::kSend:
        failure_ = Failure::kSend;
        break;
    }
  }

  Failure failure() const { return failure_; }
  const GError* error() const { return error_.get(); }
  SoupMessage* message() const { return message_.get(); }
  GInputStream* body() const { return body_.get(); }
  int status() const { return static_cast<int>(soup_message_get_status(message_.get())); }
  const char* header(const char* name) const {
    return soup_message_headers_get_one(soup_message_get_response_headers(message_.get()), name);
  }
  // Copies ETag and Last-Modified as the server sent them; a missing header leaves its field
  // empty.
  Validators validators() const {
    Validators found;
    if (const char* etag = header("ETag"))
      found.etag = etag;
    if (const char* date = header("Last-Modified"))
      found.lastModified = date;
    return found;
  }
  // The announced body length; -1 when the body is not delimited by one.
  int64_t contentLength() const {
    // Only a body framed by Content-Length gives a length; chunked or connection-delimited bodies
    // give -1, and a framed empty body gives 0.
    SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
    return soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
               ? static_cast<int64_t>(soup_message_headers_get_content_length(headers))
               : -1;
  }

 private:
  utility::GObjectPtr<SoupMessage> message_;
  std::optional<SoupConnectWatch> watch_;
  utility::GObjectPtr<GInputStream> body_;
  utility::GErrorPtr error_;
  Failure failure_ = Failure::kNone;
};

// The cause of a failed libsoup call; `message` (may be null) tells a refused certificate apart.
FailureCause soupCause(const GError* error, SoupMessage* message) {
  // Every cause carries the libsoup error code; the kind comes from the error's domain and code.
  auto cause = [error](FailureKind kind) { return libraryFailure(kind, soupErrorCode(error)); };
  if (error == nullptr)
    return cause(FailureKind::kOther);
  if (error->domain == G_RESOLVER_ERROR)
    return cause(FailureKind::kNameResolution);
  // TLS errors are narrowed by the peer certificate's flags in this order, so a certificate that
  // is both of unknown issuer and expired reads as kTlsUnknownIssuer. Without a message, as for
  // body reads, the flags are 0 and the cause is plain kTls.
  if (error->domain == G_TLS_ERROR) {
    const GTlsCertificateFlags flags = message != nullptr
                                           ? soup_message_get_tls_peer_certificate_errors(message)
                                           : static_cast<GTlsCertificateFlags>(0);
    if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA)
      return cause(FailureKind::kTlsUnknownIssuer);
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY)
      return cause(FailureKind::kTlsWrongHost);
    if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED))
      return cause(FailureKind::kTlsExpired);
    return cause(FailureKind::kTls);
  }
  // Errors of any other domain, libsoup's own among them, fall to kOther.
  if (error->domain != G_IO_ERROR)
    return cause(FailureKind::kOther);
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
      return cause(FailureKind::kConnectionRefused);
    case G_IO_ERROR_TIMED_OUT:
      return cause(FailureKind::kTimeout);
    case G_IO_ERROR_HOST_NOT_FOUND:
      return cause(FailureKind::kNameResolution);
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
      return cause(FailureKind::kProxy);
    case G_IO_ERROR_CANCELLED:
      return cause(FailureKind::kCancelled);
    // A connection that ended before the body did counts as a short body.
    case G_IO_ERROR_PARTIAL_INPUT:
    case G_IO_ERROR_CONNECTION_CLOSED:
      return cause(FailureKind::kShortBody);
    default:
      return cause(FailureKind::kOther);
  }
}

bool isSuccessStatus(int status) {
  return status >= 200 && status <= 299;
}

// A size written as decimal digits only, greater than 0 and within int64 (what a file offset can
// hold).
bool parseSize(const char* text, uint64_t& size) {
  // Example: "1048576" gives 1048576; "", "0", "12a", "+5" and "9223372036854775808" (one past
  // INT64_MAX) are rejected and leave `size` untouched.
  if (text == nullptr || *text == '\0')
    return false;
  uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9')
      return false;
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Checked before multiplying: value * 10 + digit stays within INT64_MAX exactly when value <=
    // (INT64_MAX - digit) / 10, so no step can overflow; INT64_MAX itself is accepted.
    if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  if (value == 0)
    return false;
  size = value;
  return true;
}

// What one request needs besides its headers: a session of its own, the parsed address and the
// cancellable that the download's cancellation reaches.
struct RequestSetup {
  utility::GObjectPtr<SoupSession> session;
  int parseError = 0;  // before `uri`, whose parse sets it
  utility::GUriPtr uri;
  SoupCancelToken token;
  Cancellation::Registration hook;
  utility::GObjectPtr<GCancellable> cancellable;

  // Members are built in declaration order: parseError before uri, token before the hook whose
  // callback calls it, and the cancellable taken from the token once the hook is registered.
  RequestSetup(const std::string& url, Cancellation& cancel)
      : session(newSoupSession(kIoTimeoutSeconds, kConnectTimeoutSeconds)),
        uri(parseDownloadUrl(url, parseError)),
        hook(cancel.onCancel([this] { token.requestStop(); })),
        cancellable(token.cancellable()) {}
};

// One range over libsoup, step by step: send the request, check the answer, open the part, read
// the body into it.
class RangeFetch {
 public:
  // Holds references to the codes, the job and the cancellation, so it lives only for the one
  // run() call in fetchRange; the receiver is built from the job and the setup from its address
  // before anything is sent.
  RangeFetch(const SoupSegmentFetcher::Codes& codes,
             const char* tag,
             unsigned lowSpeedSeconds,
             const RangeJob& job,
             Cancellation& cancel)
      : codes_(codes),
        tag_(tag),
        lowSpeedSeconds_(lowSpeedSeconds),
        job_(job),
        cancel_(cancel),
        receiver_(job),
        setup_(job.url, cancel) {}

  // The steps short-circuit: each returns false after recording its failure, so result_ holds the
  // first failure. closePart is called on every path, including those that never opened the part.
  RangeResult run(const SoupSegmentFetcher::HeaderSet& headers) {
    if (send(headers) && checkAnswer() && openPart())
      readBody();
    receiver_.closePart();
    KV_LOG_AS(tag_, "thread end");
    return result_;
  }

 private:
  // Records the failure and returns false, so a step can end with `return fail(...)`.
  bool fail(const DownloadFailure& failure) {
    result_.failure = failure;
    return false;
  }

  bool send(const SoupSegmentFetcher::HeaderSet& headers) {
    // A session or address that could not be made fails here, before any request is sent.
    if (setup_.session == nullptr) {
      KV_LOG_AS(tag_, "open error");
      return fail(
          DownloadFailure::transfer(codes_.session, -1, libraryFailure(FailureKind::kOther, -1)));
    }
    if (setup_.uri == nullptr) {
      KV_LOG_AS(tag_, "crack error");
      return fail(
          DownloadFailure::transfer(codes_.crackUrl, setup_.parseError,
                                    libraryFailure(FailureKind::kOther, setup_.parseError)));
    }
    answer_.send(setup_.session.get(), setup_.uri.get(), "GET", headers, setup_.cancellable.get());
    // Code and cause are worked out before the switch; on kNone they go unused.
    const int code = soupErrorCode(answer_.error());
    const FailureCause cause = soupCause(answer_.error(), answer_.message());
    switch (answer_.failure()) {
      case Exchange::Failure::kRequest:
        KV_LOG_AS(tag_, "open  request error");
        return fail(DownloadFailure::transfer(codes_.openRequest, code, cause));
      case Exchange::Failure::kConnect:
        KV_LOG_AS(tag_, "connect error");
        return fail(DownloadFailure::transfer(codes_.connect, code, cause));
      case Exchange::Failure::kSend:
        KV_LOG_AS(tag_, "send request error");
        return fail(DownloadFailure::transfer(codes_.sendRequest, code, cause));
      case Exchange::Failure::kStatus:
        KV_LOG_AS(tag_, "query error");
        return fail(DownloadFailure::transfer(codes_.query, code, cause));
      case Exchange::Failure::kNone:
        break;
    }
    return true;
  }

  // Any status outside 200..299 fails at once; a 2xx is then judged by the receiver from the
  // status, the Content-Range, the validators and the body length.
  bool checkAnswer() {
    const int status = answer_.status();
    if (!isSuccessStatus(status))
      return fail(DownloadFailure::httpStatus(codes_.httpStatus, status));
    if (g_ascii_strcasecmp(g_uri_get_scheme(setup_.uri.get()), "https") == 0) {
      KV_LOG_AS(tag_, "useing SSL");
      KV_LOG_AS(tag_, "ssl flag is %d",
                static_cast<int>(soup_message_get_tls_peer_certificate_errors(answer_.message())));
    }
    const char* contentLength = answer_.header("Content-Length");
    KV_LOG_AS(tag_, "content length %s", contentLength != nullptr ? contentLength : "none");
    const char* contentRange = answer_.header("Content-Range");
    // A missing Content-Range is passed as an empty string, and the length as -1 when the body is
    // not framed by Content-Length.
    const RangeReceiver::Answer judged =
        receiver_.judge(status, contentRange != nullptr ? contentRange : "", answer_.validators(),
                        answer_.contentLength());
    if (judged == RangeReceiver::Answer::kRange)
      return true;
    KV_LOG_AS(tag_, "not the range asked for: status %d content range %s", status,
              contentRange != nullptr ? contentRange : "none");
    // Only this answer sets serverFileChanged; any other answer that is not the range fails with
    // the same status failure but without the flag.
    if (judged == RangeReceiver::Answer::kServerFileChanged) {
      KV_LOG_AS(tag_, "if-range answered with the whole file: the server's file changed");
      result_.serverFileChanged = true;
    }
    return fail(DownloadFailure::httpStatus(codes_.httpStatus, status));
  }

  bool openPart() {
    if (receiver_.openPart())
      return true;
    // errno is saved before logging can overwrite it.
    const int error = errno;
    KV_LOG_AS(tag_, "open file error %d", error);
    // The code tells whether the part was being created or reopened.
    return fail(DownloadFailure::file(receiver_.createsPart() ? codes_.createPart : codes_.openPart,
                                      error));
  }

  // Reads until the body ends, the range is complete or cut, or something fails.
  void readBody() {
    // Keeps SoupLowSpeedLimit's default byte rate but uses this fetcher's duration.
    const SoupLowSpeedLimit lowSpeed{SoupLowSpeedLimit().bytesPerSecond, lowSpeedSeconds_};
    SoupSpeedWindow speed;
    std::vector<char> buffer(kReadBufferSize);
    // A failed read of the body: `readError` is a G_IO_ERROR code, or the GError's own.
    auto failRead = [this](int readError, FailureKind kind, int status) {
      FailureCause cause = libraryFailure(kind, readError);
      cause.httpStatus = status;
      fail(DownloadFailure::transfer(codes_.readBody, readError, cause));
    };
    for (;;) {
      utility::GErrorPtr error;
      // Blocks until data arrives, the body ends, the read fails or setup_.cancellable is
      // cancelled.
      const gssize got = g_input_stream_read(answer_.body(), buffer.data(), buffer.size(),
                                             setup_.cancellable.get(), utility::GErrorOut(error));
      // Checked after every read, whatever it returned: once the download is cancelled, even bytes
      // just read are dropped, unless the range is already complete, in which case the read's own
      // result decides.
      if (cancel_.isCancelled() && !receiver_.complete()) {
        failRead(G_IO_ERROR_CANCELLED, FailureKind::kCancelled, 0);
        return;
      }
      // Read errors with no specific kind count as a short body; cancellation, timeouts and the
      // like keep their kind. No message is passed, so a TLS error here is plain kTls.
      if (got < 0) {
        const int readError = soupErrorCode(error.get());
        KV_LOG_AS(tag_, "error read %llu error:%d",
                  static_cast<unsigned long long>(receiver_.received()), readError);
        KV_LOG_AS(tag_, "response info: %d content: %s", readError,
                  error != nullptr ? error->message : "");
        FailureCause cause = soupCause(error.get(), nullptr);
        failRead(readError,
                 cause.kind == FailureKind::kOther ? FailureKind::kShortBody : cause.kind, 0);
        return;
      }
      if (got == 0) {
        // A body that ends early (no length to hold it to) must not count as the part.
        if (!receiver_.complete()) {
          KV_LOG_AS(tag_, "error read %llu error:%d",
                    static_cast<unsigned long long>(receiver_.received()),
                    G_IO_ERROR_PARTIAL_INPUT);
          failRead(G_IO_ERROR_PARTIAL_INPUT, FailureKind::kShortBody, answer_.status());
          return;
        }
        KV_LOG_AS(tag_, "part %s end", job_.partPath.c_str());
        // The result is marked done only here and when the range was cut.
        result_.done = true;
        return;
      }
      // The receiver writes the bytes into the part; kMore and kComplete both keep reading, so a
      // complete range ends only when the stream reports its end.
      switch (receiver_.take(buffer.data(), static_cast<size_t>(got))) {
        case RangeReceiver::Body::kMore:
        case RangeReceiver::Body::kComplete:
          break;
        // The part's range was shortened while reading and is now filled, so the transfer ends
        // with its range done.
        case RangeReceiver::Body::kCut:
          KV_LOG_AS(tag_, "part %s end (its range was cut)", job_.partPath.c_str());
          result_.done = true;
          return;
        case RangeReceiver::Body::kTooLong:
          KV_LOG_AS(tag_, "error read %llu error:%d",
                    static_cast<unsigned long long>(receiver_.received() + got),
                    G_IO_ERROR_INVALID_DATA);
          failRead(G_IO_ERROR_INVALID_DATA, FailureKind::kLongBody, answer_.status());
          return;
        // Bytes re-read before the range did not match the part, which is reported like the
        // changed-file answer in checkAnswer.
        case RangeReceiver::Body::kOverlapDiffers:
          KV_LOG_AS(tag_, "the bytes before the range read differently: the file changed");
          result_.serverFileChanged = true;
          fail(DownloadFailure::httpStatus(codes_.httpStatus, answer_.status()));
          return;
        case RangeReceiver::Body::kWriteFailed:
          KV_LOG_AS(tag_, "write file error %d", receiver_.writeError());
          fail(DownloadFailure::file(codes_.writePart, receiver_.writeError()));
          return;
      }
      // Runs only after the bytes were taken; fed the bytes just read and the monotonic time, it
      // fails once the rate stays below the floor for the configured seconds.
      if (!soupSpeedAcceptable(speed, lowSpeed, static_cast<size_t>(got), g_get_monotonic_time())) {
        KV_LOG_AS(tag_, "body slower than %llu bytes/s for %u s",
                  static_cast<unsigned long long>(lowSpeed.bytesPerSecond), lowSpeed.seconds);
        failRead(G_IO_ERROR_TIMED_OUT, FailureKind::kTimeout, answer_.status());
        return;
      }
    }
  }

  const SoupSegmentFetcher::Codes& codes_;
  const char* tag_;
  const unsigned lowSpeedSeconds_;
  const RangeJob& job_;
  Cancellation& cancel_;
  RangeReceiver receiver_;
  RequestSetup setup_;
  Exchange answer_;
  RangeResult result_;
};

}  // namespace

SoupSegmentFetcher::SoupSegmentFetcher(const StackProfile& profile,
                                       const Codes& codes,
                                       std::string referer,
                                       std::string userAgent)
    : profile_(profile),
      codes_(codes),
      referer_(std::move(referer)),
      userAgent_(std::move(userAgent)) {}

// try_emplace keeps a Content-Type or User-Agent already in the set; a non-empty User-Agent or
// Referer given here overwrites what is there.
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

// Only parses the address; nothing is sent. The failure matches what a range fetch reports for an
// address it cannot parse.
bool SoupSegmentFetcher::checkUrl(const std::string& url, DownloadFailure& failure) {
  int parseError = 0;
  if (parseDownloadUrl(url, parseError) != nullptr)
    return true;
  failure = DownloadFailure::transfer(codes_.crackUrl, parseError,
                                      libraryFailure(FailureKind::kOther, parseError));
  return false;
}

// Two attempts share one session and cancellable: a HEAD read for Content-Length, then, unless
// cancelled, a GET of bytes=0-0 whose Content-Range gives the complete size. Either success takes
// its answer's validators; on failure the size is 0 and the failure holds the last attempt's
// reason.
ProbeResult SoupSegmentFetcher::probe(const std::string& url, Cancellation& cancel) {
  const char* tag = profile_.probeLog;
  KV_LOG_AS(tag, "getFileSize 2");
  ProbeResult result;
  RequestSetup setup(url, cancel);
  if (setup.session == nullptr) {
    result.failure =
        DownloadFailure::transfer(codes_.probe, -1, libraryFailure(FailureKind::kOther, -1));
    return result;
  }
  if (setup.uri == nullptr) {
    result.failure = DownloadFailure::transfer(
        codes_.probe, setup.parseError, libraryFailure(FailureKind::kOther, setup.parseError));
    KV_LOG_AS(tag, "get file size crack url error %d %d", result.failure.code,
              result.failure.detail);
    return result;
  }

  // Fills the result's failure and logs when the attempt did not get a 2xx answer.
  auto failed = [&](const Exchange& answer) {
    const int code = soupErrorCode(answer.error());
    switch (answer.failure()) {
      case Exchange::Failure::kRequest:
        KV_LOG_AS(tag, "get file size open request error %d", code);
        break;
      case Exchange::Failure::kConnect:
        KV_LOG_AS(tag, "get file size connect error %d", code);
        break;
      case Exchange::Failure::kSend:
        KV_LOG_AS(tag, "get file size send request error %d", code);
        break;
      case Exchange::Failure::kStatus:
        KV_LOG_AS(tag, "get file size query status error %d", code);
        break;
      case Exchange::Failure::kNone:
        if (isSuccessStatus(answer.status()))
          return false;
        result.failure = DownloadFailure::httpStatus(codes_.probe, answer.status());
        KV_LOG_AS(tag, "get file size status error %d", answer.status());
        return true;
    }
    if (answer.error() != nullptr)
      KV_LOG_AS(tag, "%s", answer.error()->message);
    result.failure =
        DownloadFailure::transfer(codes_.probe, code, soupCause(answer.error(), answer.message()));
    return true;
  };

  // Connection: close is set before buildHeaders, so it stays; the range attempt reuses this set
  // with a Range added.
  HeaderSet headers{{"Connection", "close"}};
  buildHeaders(headers, referer_, userAgent_);
  {
    // Scoped so that the HEAD's body stream is closed before the second request is sent.
    Exchange head;
    head.send(setup.session.get(), setup.uri.get(), "HEAD", headers, setup.cancellable.get());
    if (!failed(head)) {
      // A HEAD answer whose Content-Length is missing, zero or not a plain number fails with code
      // 0 and falls through to the range attempt.
      if (parseSize(head.header("Content-Length"), result.size)) {
        result.ok = true;
        result.validators = head.validators();
      } else {
        result.failure = DownloadFailure::transfer(codes_.probe, 0, failureOf(FailureKind::kOther));
        KV_LOG_AS(tag, "get file size content length empty %d", 0);
      }
    }
  }
  if (!result.ok && !cancel.isCancelled()) {
    KV_LOG_AS(tag, "get file size by HEAD failed %d_%d. try range", result.failure.code,
              result.failure.detail);
    // The HEAD's failure is cleared so that only the range attempt's reason is returned.
    result.failure = {};
    headers["Range"] = "bytes=0-0";
    Exchange range;
    range.send(setup.session.get(), setup.uri.get(), "GET", headers, setup.cancellable.get());
    if (!failed(range)) {
      const char* contentRange = range.header("Content-Range");
      sp::ContentRange answered;
      // Only a 206 with a Content-Range of at most 512 characters is parsed; a 200, as from a
      // server that ignores ranges, fails here with its status.
      if (range.status() != SOUP_STATUS_PARTIAL_CONTENT || contentRange == nullptr ||
          strlen(contentRange) > kMaxContentRangeLength) {
        result.failure = DownloadFailure::httpStatus(codes_.probe, range.status());
        KV_LOG_AS(tag, "get file size range response error %d", range.status());
      } else if (!sp::parseContentRange(contentRange, answered) || !answered.completeKnown ||
                 answered.complete == 0) {
        result.failure = DownloadFailure::transfer(codes_.probe, 0, statusFailure(range.status()));
        KV_LOG_AS(tag, "parse content range error %s", contentRange);
      } else {
        result.ok = true;
        result.size = answered.complete;
        result.validators = range.validators();
      }
    }
  }
  // Leaves no failure on success and no size on failure.
  if (result.ok)
    result.failure = {};
  else
    result.size = 0;
  KV_LOG_AS(tag, "getFileSize 4");
  return result;
}

RangeResult SoupSegmentFetcher::fetchRange(const RangeJob& job, Cancellation& cancel) {
  // The Range header carries the job's asked range; If-Range, when set, makes the server send the
  // whole file instead once its version no longer matches, which checkAnswer flags as a changed
  // file.
  HeaderSet headers{{"Range", "bytes=" + sp::rangeText(job.asked)}};
  if (!job.ifRange.empty())
    headers["If-Range"] = job.ifRange;
  buildHeaders(headers, referer_, userAgent_);
  // A fresh RangeFetch for each job, with its own session, cancellable and receiver, all gone once
  // the result is returned.
  return RangeFetch(codes_, profile_.segmentLog, lowSpeedSeconds_, job, cancel).run(headers);
}

}  // namespace transfer
