/*
 * Fetches a remote file's size and byte ranges of it over libcurl for the segmented download.
 * probe asks with HEAD first and falls back to a one-byte range request, taking the size and
 * validators from the headers that onHeader collects. fetchRange streams one range into its part
 * file through a RangeReceiver: the receiver judges the headers once, at the first body block, and
 * then accepts or refuses each block. After the transfer, the libcurl code, the receiver's verdict
 * and the status are turned into a DownloadFailure or a success. Both methods tie the caller's
 * Cancellation to an atomic flag that the progress callback polls.
 */
#include "transfer/curl_segment_fetcher.h"

#include <errno.h>
#include <openssl/x509_vfy.h>
#include <strings.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include "log/log.h"
#include "transfer/curl_common_options.h"
#include "transfer/curl_handle.h"
#include "transfer/curl_ssl_fallback.h"
#include "transfer/range_receiver.h"
#include "transfer/request_defaults.h"

namespace transfer {
namespace {

namespace sp = segment_plan;

// 20 MiB a second per range transfer, given to CURLOPT_MAX_RECV_SPEED_LARGE.
constexpr long kSegmentSpeedLimit = 20971520;  // bytes per second
// 256 KiB, given as CURLOPT_BUFFERSIZE for the range transfers.
constexpr long kReceiveBuffer = 256 * 1024;

bool startsWithNoCase(const std::string& text, const char* prefix) {
  // strncasecmp stops at the end of either string, so a line shorter than the prefix simply
  // compares unequal.
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos)
    return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  // "  512\r\n" gives "512"; a value of only blanks gives the empty string.
  return text.substr(begin, end - begin + 1);
}

// The headers of the latest response whose headers arrived (redirects and interim answers come
// first and are forgotten).
struct ResponseHeaders {
  long status = 0;
  std::string contentRange;
  int64_t contentLength = -1;
  Validators validators;

  void take(const std::string& line) {
    // Cuts the header name by its length and trims the rest: "Content-Length:  512\r\n" gives
    // "512".
    auto value = [&line](const char* name) { return trimmed(line.substr(std::strlen(name))); };
    if (startsWithNoCase(line, "HTTP/")) {
      *this = ResponseHeaders();
      size_t blank = line.find(' ');
      // The status is the number after the first blank: "HTTP/1.1 206 Partial Content" gives 206.
      // A line without a blank leaves 0.
      if (blank != std::string::npos)
        status = std::strtol(line.c_str() + blank + 1, nullptr, 10);
    } else if (startsWithNoCase(line, "Content-Range:")) {
      contentRange = value("Content-Range:");
    } else if (startsWithNoCase(line, "Content-Length:")) {
      const std::string text = value("Content-Length:");
      char* end = nullptr;
      const long long length = std::strtoll(text.c_str(), &end, 10);
      // Only a whole non-negative decimal counts: "12x", an empty value or "-1" leave -1, meaning
      // unknown.
      contentLength = !text.empty() && *end == '\0' && length >= 0 ? length : -1;
    } else if (startsWithNoCase(line, "ETag:")) {
      validators.etag = value("ETag:");
    } else if (startsWithNoCase(line, "Last-Modified:")) {
      validators.lastModified = value("Last-Modified:");
    }
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
  static_cast<ResponseHeaders*>(userdata)->take(std::string(data, size * count));
  // libcurl passes one header line per call, line end included, which trimmed() removes. Returning
  // the full count lets the transfer go on.
  return size * count;
}

// Ends a transfer at its next progress check once `stop` is set.
int onStopCheck(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(userdata)->load() ? 1 : 0;
}

// The cause of a failed libcurl transfer.
FailureCause curlCause(CURL* handle, CURLcode code) {
  long osError = 0;
  // If the query fails, the value is reset to 0, so an unset result never passes as an OS error.
  if (curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError) != CURLE_OK)
    osError = 0;
  auto cause = [&](FailureKind kind) {
    return libraryFailure(kind, static_cast<int>(code), static_cast<int>(osError));
  };
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return cause(FailureKind::kNameResolution);
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return cause(FailureKind::kProxy);
    case CURLE_COULDNT_CONNECT:
      // A connect failing with ETIMEDOUT is a timeout; any other errno, 0 included, counts as a
      // refused connection.
      return cause(osError == ETIMEDOUT ? FailureKind::kTimeout : FailureKind::kConnectionRefused);
    case CURLE_OPERATION_TIMEDOUT:
      return cause(FailureKind::kTimeout);
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = X509_V_OK;
      // The verify result tells which check refused the peer. If the query fails, verify stays
      // X509_V_OK and the failure reads as a host-name refusal.
      curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verify);
      switch (verify) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
          return cause(FailureKind::kTlsUnknownIssuer);
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
          return cause(FailureKind::kTlsExpired);
        case X509_V_OK:  // the chain verified: libcurl's own host name check refused it
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
          return cause(FailureKind::kTlsWrongHost);
        default:
          return cause(FailureKind::kTls);
      }
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
      return cause(FailureKind::kTls);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return cause(FailureKind::kShortBody);
    case CURLE_ABORTED_BY_CALLBACK:
      // Only onStopCheck ends a transfer this way; refusals from the write callbacks come back as
      // CURLE_WRITE_ERROR.
      return cause(FailureKind::kCancelled);
    default:
      return cause(FailureKind::kOther);
  }
}

// A handle for one request to `url` with the options every request of this stack shares, ended
// at its next progress check once `stop` is set.
void prepareRequest(CURL* handle,
                    const std::string& url,
                    const std::string& referer,
                    const std::string& userAgent,
                    ResponseHeaders* headers,
                    std::atomic<bool>* stop) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, headers);
  // The common options come after the header callback and before the request's own values, so a
  // non-empty userAgent below replaces the default User-Agent set there.
  KVApplyCommonCurlOptions(handle);
  // Progress calls are off by default in libcurl; without them onStopCheck would never see `stop`.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onStopCheck);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, stop);
  if (!userAgent.empty())
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
  if (!referer.empty())
    curl_easy_setopt(handle, CURLOPT_REFERER, referer.c_str());
}

// One answer to a size probe: the transfer's code and the response's headers. A body is never
// read: the one byte of a 206 is all a range probe lets through.
struct SizeAnswer {
  CURLcode code = CURLE_OK;
  ResponseHeaders headers;
  FailureCause cause;  // when code is not CURLE_OK
};

size_t onProbeBody(char*, size_t size, size_t count, void* userdata) {
  const auto* headers = static_cast<const ResponseHeaders*>(userdata);
  // Takes a body only when it is the single byte of a 206. Any other body, such as a whole file
  // sent as 200 to the range probe, is refused so it is never downloaded.
  return headers->status == 206 && size * count <= 1 ? size * count : CURL_WRITEFUNC_ERROR;
}

SizeAnswer askForSize(const std::string& url,
                      bool rangeRequest,
                      const std::string& referer,
                      const std::string& userAgent,
                      std::atomic<bool>& stop) {
  SizeAnswer answer;
  CurlEasyPtr curl = KVMakeCurlHandle();
  if (!curl) {
    answer.code = CURLE_FAILED_INIT;
    // errno as it stood after the failed handle creation goes in as the OS detail.
    answer.cause = libraryFailure(FailureKind::kOther, CURLE_FAILED_INIT, errno);
    return answer;
  }
  CURL* handle = curl.get();
  prepareRequest(handle, url, referer, userAgent, &answer.headers, &stop);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onProbeBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.headers);
  if (rangeRequest)
    curl_easy_setopt(handle, CURLOPT_RANGE, "0-0");
  else
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  answer.code = KVPerformCurlWithSslFallback(handle);
  // A refused body after the headers is an answer, not a failed transfer.
  if (answer.code == CURLE_WRITE_ERROR && answer.headers.status != 0)
    answer.code = CURLE_OK;
  // A cause is worked out only for a real failure; an answer with any status leaves it default.
  if (answer.code != CURLE_OK)
    answer.cause = curlCause(handle, answer.code);
  return answer;
}

bool isSuccessStatus(long status) {
  return status >= 200 && status <= 299;
}

// One range transfer as libcurl's callbacks see it.
struct SegmentTransfer {
  explicit SegmentTransfer(const RangeJob& job) : receiver(job) {}

  RangeReceiver receiver;
  ResponseHeaders headers;
  // Set by the cancel hook on any thread and read by onStopCheck on the transfer's thread.
  std::atomic<bool> stop{false};
  // judged turns true at the first body block, and answer keeps the receiver's verdict on the
  // headers. ended records the block result that stopped the transfer and stays kMore when none
  // did.
  bool judged = false;
  RangeReceiver::Answer answer = RangeReceiver::Answer::kNotTheRange;
  RangeReceiver::Body ended = RangeReceiver::Body::kMore;
};

size_t onSegmentBody(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<SegmentTransfer*>(userdata);
  const size_t bytes = size * count;
  // The headers are complete by the first body block, so they are judged exactly once, here. A
  // response without a body is never judged, which fetchRange treats as an HTTP error.
  if (!transfer->judged) {
    transfer->judged = true;
    transfer->answer = transfer->receiver.judge(
        static_cast<int>(transfer->headers.status), transfer->headers.contentRange,
        transfer->headers.validators, transfer->headers.contentLength);
  }
  if (transfer->answer != RangeReceiver::Answer::kRange)
    return CURL_WRITEFUNC_ERROR;
  const RangeReceiver::Body next = transfer->receiver.take(data, bytes);
  switch (next) {
    case RangeReceiver::Body::kMore:
    case RangeReceiver::Body::kComplete:
      return bytes;
    case RangeReceiver::Body::kWriteFailed:
      transfer->ended = next;
      // A return of 0 and CURL_WRITEFUNC_ERROR both end the transfer as CURLE_WRITE_ERROR; `ended`
      // lets fetchRange tell the file failure from the refusals.
      return 0;
    case RangeReceiver::Body::kCut:
    case RangeReceiver::Body::kTooLong:
    case RangeReceiver::Body::kOverlapDiffers:
      transfer->ended = next;
      // kCut also stops libcurl with a write error, but fetchRange counts it as a finished range.
      return CURL_WRITEFUNC_ERROR;
  }
  // Reached only for a Body value outside the cases above.
  return CURL_WRITEFUNC_ERROR;
}

}  // namespace

CurlSegmentFetcher::CurlSegmentFetcher(const StackProfile& profile,
                                       const Codes& codes,
                                       std::string referer,
                                       std::string userAgent)
    : profile_(profile),
      codes_(codes),
      referer_(std::move(referer)),
      userAgent_(std::move(userAgent)) {}

std::string CurlSegmentFetcher::lastErrorText() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  // Copied out under the lock, since fetchRange calls on other threads write it.
  return lastErrorText_;
}

ProbeResult CurlSegmentFetcher::probe(const std::string& url, Cancellation& cancel) {
  const char* tag = profile_.probeLog;
  KV_LOG_AS(tag, "get file size start");
  ProbeResult result;
  std::atomic<bool> stop{false};
  // The registration lives until probe returns, so the hook never touches `stop` after it is gone.
  // When the caller already cancelled, `stop` is set here and the first ask ends at its first
  // progress check.
  Cancellation::Registration hook = cancel.onCancel([&stop] { stop.store(true); });
  SizeAnswer head = askForSize(url, false, referer_, userAgent_, stop);
  if (head.code != CURLE_OK) {
    result.failure = DownloadFailure::causeOnly(head.cause);
  } else if (isSuccessStatus(head.headers.status) && head.headers.contentLength > 0) {
    result.ok = true;
    result.size = static_cast<uint64_t>(head.headers.contentLength);
    result.validators = head.headers.validators;
  } else if (!cancel.isCancelled()) {
    // A server that refuses HEAD, or answers it without a length, may still honour ranges.
    KV_LOG_AS(tag, "get file size by HEAD failed %ld. try range", head.headers.status);
    // Uses the same `stop`, so a cancel stops this ask too; after a cancel it is skipped, and the
    // failure is taken from HEAD's status below.
    SizeAnswer range = askForSize(url, true, referer_, userAgent_, stop);
    sp::ContentRange answered;
    if (range.code != CURLE_OK) {
      result.failure = DownloadFailure::causeOnly(range.cause);
    } else if (range.headers.status != 206 ||
               !sp::parseContentRange(range.headers.contentRange, answered) ||
               !answered.completeKnown || answered.complete == 0) {
      KV_LOG_AS(tag, "get file size range response error %ld %s", range.headers.status,
                range.headers.contentRange.c_str());
      // Any range answer other than a 206 with a known, nonzero total fails with its own status,
      // e.g. a 200 whose body onProbeBody refused.
      result.failure =
          DownloadFailure::causeOnly(statusFailure(static_cast<int>(range.headers.status)));
    } else {
      result.ok = true;
      result.size = answered.complete;
      result.validators = range.headers.validators;
    }
  }
  // Reached only when HEAD answered without a usable size and the range ask was skipped for a
  // cancel, so the failure comes from HEAD's status.
  if (!result.ok && !result.failure.failed())
    result.failure =
        DownloadFailure::causeOnly(statusFailure(static_cast<int>(head.headers.status)));
  KV_LOG_AS(tag, "get file size start end");
  return result;
}

bool CurlSegmentFetcher::checkUrl(const std::string& url, DownloadFailure& failure) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  CURLUcode parseResult =
      parsed ? curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
  char* host = nullptr;
  if (parseResult == CURLUE_OK)
    parseResult = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  // A host longer than 255 characters, the limit of a DNS name, is refused as a bad host name.
  if (parseResult == CURLUE_OK && std::strlen(host) > 255)
    parseResult = CURLUE_BAD_HOSTNAME;
  // Freed before either return, whether or not curl_url_get filled it.
  curl_free(host);
  if (parseResult == CURLUE_OK)
    return true;
  // The URL library's code becomes the detail of the crackUrl failure.
  failure = DownloadFailure::transfer(codes_.crackUrl, static_cast<int32_t>(parseResult),
                                      libraryFailure(FailureKind::kOther, parseResult));
  return false;
}

RangeResult CurlSegmentFetcher::fetchRange(const RangeJob& job, Cancellation& cancel) {
  const char* tag = profile_.segmentLog;
  RangeResult result;
  CurlEasyPtr curl = KVMakeCurlHandle();
  if (!curl) {
    // errno as it stood after the failed handle creation is the failure's detail.
    result.failure = DownloadFailure::transfer(codes_.curlInit, errno,
                                               libraryFailure(FailureKind::kOther, 0, errno));
    KV_LOG_AS(tag, "curl init error");
    return result;
  }
  SegmentTransfer transfer(job);
  // The part file is opened before anything is sent, so a local file problem fails without network
  // traffic.
  if (!transfer.receiver.openPart()) {
    result.failure = DownloadFailure::file(codes_.openPart, errno);
    KV_LOG_AS(tag, "openfile error path : %s. %d", job.partPath.c_str(), result.failure.detail);
    return result;
  }

  CurlHeaderList headers;
  headers.append(std::string("Content-Type: ") + kDefaultContentType);
  // The caller's user agent when given, else the default; this line overrides whatever
  // CURLOPT_USERAGENT holds.
  headers.append("User-Agent: " +
                 (userAgent_.empty() ? std::string(kDefaultUserAgent) : userAgent_));
  if (!referer_.empty())
    headers.append("Referer: " + referer_);
  if (!job.ifRange.empty())
    headers.append("If-Range: " + job.ifRange);

  // Declared after `transfer`, so it is destroyed first and the hook, which refers to transfer, is
  // unregistered before transfer goes away.
  Cancellation::Registration hook = cancel.onCancel([&transfer] { transfer.stop.store(true); });
  const std::string range = sp::rangeText(job.asked);
  CURL* handle = curl.get();
  // The header list names the User-Agent and Referer of this request.
  prepareRequest(handle, job.url, std::string(), std::string(), &transfer.headers, &transfer.stop);
  curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onSegmentBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE,
                   static_cast<curl_off_t>(kSegmentSpeedLimit));
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = KVPerformCurlWithSslFallback(handle);
  // The status of the last response, after any redirects.
  const long status = transfer.headers.status;
  const RangeReceiver& receiver = transfer.receiver;
  // The error text is stored under errorMutex_, since lastErrorText() may read it from another
  // thread at the same time.
  auto failTransfer = [&](CURLcode failed, FailureCause cause) {
    result.failure = DownloadFailure::transfer(codes_.transfer, failed, cause);
    std::lock_guard<std::mutex> lock(errorMutex_);
    lastErrorText_ = curl_easy_strerror(failed);
  };
  // The receiver's verdicts are checked before the libcurl code, since each of them also leaves a
  // write error that would otherwise be reported as a transfer failure.
  if (transfer.judged && transfer.answer != RangeReceiver::Answer::kRange) {
    KV_LOG_AS(tag, "http error : %ld", status);
    KV_LOG_AS(tag, "range %s answered with \"%s\"", range.c_str(),
              transfer.headers.contentRange.c_str());
    result.failure = DownloadFailure::httpStatus(codes_.httpStatus, static_cast<int>(status));
    if (transfer.answer == RangeReceiver::Answer::kServerFileChanged) {
      KV_LOG_AS(tag, "if-range answered with the whole file: the server's file changed");
      result.serverFileChanged = true;
    }
  } else if (transfer.ended == RangeReceiver::Body::kOverlapDiffers) {
    KV_LOG_AS(tag, "the bytes before %s read differently: the server's file changed",
              range.c_str());
    result.failure = DownloadFailure::httpStatus(codes_.httpStatus, static_cast<int>(status));
    result.serverFileChanged = true;
  } else if (transfer.ended == RangeReceiver::Body::kCut) {
    KV_LOG_AS(tag, "curl download sucess %s (its range was cut)", job.partPath.c_str());
    // Counted as done although libcurl reported a write error: the receiver itself cut the range
    // short.
    result.done = true;
  } else if (code != CURLE_OK) {
    FailureCause cause = curlCause(handle, code);
    if (transfer.ended == RangeReceiver::Body::kTooLong) {
      // Keeps libcurl's code and errno but marks the body as longer than the range.
      cause.kind = FailureKind::kLongBody;
    } else if (transfer.ended == RangeReceiver::Body::kWriteFailed) {
      // The part file's write error is the cause, with libcurl's code kept beside it.
      cause = fileFailure(receiver.writeError());
      cause.libraryCode = static_cast<int>(code);
    }
    failTransfer(code, cause);
    KV_LOG_AS(tag, "download error code:%d content: %s", static_cast<int>(code),
              curl_easy_strerror(code));
  } else if (!isSuccessStatus(status) || !transfer.judged) {
    // Outside 2xx, or a 2xx that brought no body for a range that is never empty.
    KV_LOG_AS(tag, "http error : %ld", status);
    result.failure = DownloadFailure::httpStatus(codes_.httpStatus, static_cast<int>(status));
  } else if (!receiver.complete()) {
    // The connection ended early without libcurl noticing (no length was announced).
    KV_LOG_AS(tag, "download error code:%d content: %s", static_cast<int>(CURLE_PARTIAL_FILE),
              curl_easy_strerror(CURLE_PARTIAL_FILE));
    FailureCause cause = libraryFailure(FailureKind::kShortBody, CURLE_PARTIAL_FILE);
    cause.httpStatus = static_cast<int>(status);
    failTransfer(CURLE_PARTIAL_FILE, cause);
  } else {
    KV_LOG_AS(tag, "curl download sucess %s", job.partPath.c_str());
    result.done = true;
  }
  // Closed on every path that got past openPart, success or failure.
  transfer.receiver.closePart();
  KV_LOG_AS(tag, "curl thread end");
  return result;
}

}  // namespace transfer
