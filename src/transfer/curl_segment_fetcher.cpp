#include "transfer/curl_segment_fetcher.h"

#include <errno.h>
#include <openssl/x509_vfy.h>
#include <strings.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "log/log.h"
#include "system/file_handle.h"
#include "system/ufile.h"
#include "transfer/curl_common_options.h"
#include "transfer/curl_handle.h"
#include "transfer/curl_ssl_fallback.h"
#include "transfer/mul_curl_downloader.h"

namespace transfer {
namespace {

namespace sp = segment_plan;

constexpr char kDownloadFileTag[] = "KVMulCurlDownloader::downloadFile";
constexpr char kSegmentTag[] = "KVMulCurlDownloader::_threadItemDownload";
constexpr long kSegmentSpeedLimit = 20971520;  // bytes per second
constexpr long kReceiveBuffer = 256 * 1024;

bool startsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos)
    return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// The headers of the latest response whose headers arrived (redirects and interim answers come
// first and are forgotten).
struct ResponseHeaders {
  long status = 0;
  std::string contentRange;
  Validators validators;

  void take(const std::string& line) {
    if (startsWithNoCase(line, "HTTP/")) {
      *this = ResponseHeaders();
      size_t blank = line.find(' ');
      if (blank != std::string::npos)
        status = std::strtol(line.c_str() + blank + 1, nullptr, 10);
    } else if (startsWithNoCase(line, "Content-Range:")) {
      contentRange = trimmed(line.substr(std::strlen("Content-Range:")));
    } else if (startsWithNoCase(line, "ETag:")) {
      validators.etag = trimmed(line.substr(std::strlen("ETag:")));
    } else if (startsWithNoCase(line, "Last-Modified:")) {
      validators.lastModified = trimmed(line.substr(std::strlen("Last-Modified:")));
    }
  }
};

size_t onProbeHeader(char* data, size_t size, size_t count, void* userdata) {
  static_cast<ResponseHeaders*>(userdata)->take(std::string(data, size * count));
  return size * count;
}

size_t discardBody(char*, size_t size, size_t count, void*) {
  return size * count;
}

// Ends a transfer at its next progress check once `stop` is set.
int onStopCheck(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(userdata)->load() ? 1 : 0;
}

// The cause of a failed libcurl transfer.
FailureCause curlCause(CURL* handle, CURLcode code) {
  FailureCause cause;
  cause.libraryCode = static_cast<int>(code);
  long osError = 0;
  if (curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError) == CURLE_OK)
    cause.systemError = static_cast<int>(osError);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      cause.kind = FailureKind::kNameResolution;
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      cause.kind = FailureKind::kProxy;
      break;
    case CURLE_COULDNT_CONNECT:
      cause.kind = osError == ETIMEDOUT ? FailureKind::kTimeout : FailureKind::kConnectionRefused;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      cause.kind = FailureKind::kTimeout;
      break;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = X509_V_OK;
      curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verify);
      switch (verify) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
          cause.kind = FailureKind::kTlsUnknownIssuer;
          break;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
          cause.kind = FailureKind::kTlsExpired;
          break;
        case X509_V_OK:  // the chain verified: libcurl's own host name check refused it
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
          cause.kind = FailureKind::kTlsWrongHost;
          break;
        default:
          cause.kind = FailureKind::kTls;
          break;
      }
      break;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
      cause.kind = FailureKind::kTls;
      break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      cause.kind = FailureKind::kShortBody;
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      cause.kind = FailureKind::kCancelled;
      break;
    default:
      cause.kind = FailureKind::kOther;
      break;
  }
  return cause;
}

FailureCause statusCause(long status) {
  return FailureCause{FailureKind::kHttpStatus, static_cast<int>(status), 0, 0};
}

// One segment transfer as libcurl's callbacks see it. Bytes reach the part only from an answer
// that is exactly the range asked for: a 206 whose Content-Range names it, or a 200 when the range
// is the whole file. Anything else (an error page, a full body for a partial range, another
// range) is refused before its first byte is written.
struct SegmentTransfer {
  const RangeJob* job = nullptr;
  FileHandle* file = nullptr;
  sp::ByteRange asked;
  std::atomic<bool> stop{false};

  ResponseHeaders headers;
  bool accepted = false;
  bool refused = false;
  bool tooLong = false;
  int writeError = 0;
  uint64_t written = 0;

  bool wholeFile() const { return asked.first == 0 && asked.last + 1 == job->totalSize; }
  bool answerFitsRange() const {
    if (headers.status == 200)
      return wholeFile();
    if (headers.status != 206)
      return false;
    // The range asked for, of the size probed (or of a size the server leaves open: "*").
    sp::ContentRange answered;
    return sp::parseContentRange(headers.contentRange, answered) && answered.first == asked.first &&
           answered.last == asked.last &&
           (!answered.completeKnown || answered.complete == job->totalSize);
  }
  // A 200 to a range sent with If-Range, naming another version than the probe's: the server's
  // file is not the version of the parts. (With the same validator the server ignores ranges.)
  bool changedOnServer() const {
    return headers.status == 200 && !job->ifRange.empty() && !wholeFile() &&
           headers.validators.ifRange() != job->ifRange;
  }
};

size_t onSegmentHeader(char* data, size_t size, size_t count, void* userdata) {
  static_cast<SegmentTransfer*>(userdata)->headers.take(std::string(data, size * count));
  return size * count;
}

size_t onSegmentBody(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<SegmentTransfer*>(userdata);
  const size_t bytes = size * count;
  if (!transfer->accepted) {
    if (!transfer->answerFitsRange()) {
      transfer->refused = true;
      return CURL_WRITEFUNC_ERROR;
    }
    transfer->accepted = true;
  }
  // More than the range holds never lands in the part.
  if (bytes > transfer->asked.length() - transfer->written) {
    transfer->tooLong = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!transfer->file->write(data, bytes)) {
    transfer->writeError = errno;
    return 0;
  }
  transfer->written += bytes;
  transfer->job->count(bytes);
  return bytes;
}

int onSegmentProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<SegmentTransfer*>(userdata)->stop.load() ? 1 : 0;
}

}  // namespace

CurlSegmentFetcher::CurlSegmentFetcher(std::string referer, std::string userAgent)
    : referer_(std::move(referer)), userAgent_(std::move(userAgent)) {}

std::string CurlSegmentFetcher::lastErrorText() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return lastErrorText_;
}

ProbeResult CurlSegmentFetcher::probe(const std::string& url, Cancellation& cancel) {
  KV_LOG_AS(kDownloadFileTag, "get file size start");
  ProbeResult result;
  CurlEasyPtr curl = KVMakeCurlHandle();
  if (!curl) {
    result.cause = {FailureKind::kOther, 0, 0, errno};
    return result;
  }
  std::atomic<bool> stop{false};
  Cancellation::Registration hook = cancel.onCancel([&stop] { stop.store(true); });
  ResponseHeaders headers;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discardBody);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onProbeHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headers);
  KVApplyCommonCurlOptions(handle);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onStopCheck);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stop);
  if (!userAgent_.empty())
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent_.c_str());
  if (!referer_.empty())
    curl_easy_setopt(handle, CURLOPT_REFERER, referer_.c_str());
  const CURLcode code = KVPerformCurlWithSslFallback(handle);
  if (code != CURLE_OK) {
    result.cause = curlCause(handle, code);
  } else if (headers.status < 200 || headers.status > 299) {
    result.cause = statusCause(headers.status);
  } else {
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0) {
      result.ok = true;
      result.size = static_cast<uint64_t>(length);
      result.validators = headers.validators;
    } else {
      result.cause = {FailureKind::kOther, static_cast<int>(headers.status), 0, 0};
    }
  }
  KV_LOG_AS(kDownloadFileTag, "get file size start end");
  return result;
}

bool CurlSegmentFetcher::checkUrl(const std::string& url,
                                  int32_t& errorCode,
                                  int32_t& errorDetail) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  CURLUcode parseResult =
      parsed ? curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
  char* host = nullptr;
  if (parseResult == CURLUE_OK)
    parseResult = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  if (parseResult == CURLUE_OK && std::strlen(host) > 255)
    parseResult = CURLUE_BAD_HOSTNAME;
  curl_free(host);
  if (parseResult == CURLUE_OK)
    return true;
  errorCode = KVMulCurlDownloader::kErrorCrackUrl;
  errorDetail = static_cast<int32_t>(parseResult);
  return false;
}

RangeResult CurlSegmentFetcher::fetchRange(const RangeJob& job, Cancellation& cancel) {
  RangeResult result;
  CurlEasyPtr curl = KVMakeCurlHandle();
  if (!curl) {
    result.errorCode = KVMulCurlDownloader::kErrorCurlInit;
    result.errorDetail = errno;
    result.cause = {FailureKind::kOther, 0, 0, errno};
    KV_LOG_AS(kSegmentTag, "curl init error");
    return result;
  }

  FileHandle file;
  const bool opened =
      job.cachedSize == 0
          ? file.create(job.partPath)
          : file.openForReadWrite(job.partPath, FileHandle::IfMissing::kCreate) && file.seekToEnd();
  if (!opened) {
    result.errorCode = KVMulCurlDownloader::kErrorOpenPartWrite;
    result.errorDetail = errno;
    result.cause = fileFailure(errno);
    KV_LOG_AS(kSegmentTag, "openfile error path : %s. %d", job.partPath.c_str(),
              result.errorDetail);
    return result;
  }

  CurlHeaderList headers;
  headers.append("Content-Type: application/x-www-form-urlencoded");
  headers.append("User-Agent: " +
                 (userAgent_.empty() ? std::string(kKVDefaultUserAgent) : userAgent_));
  if (!referer_.empty())
    headers.append("Referer: " + referer_);
  if (!job.ifRange.empty())
    headers.append("If-Range: " + job.ifRange);

  SegmentTransfer transfer;
  transfer.job = &job;
  transfer.file = &file;
  transfer.asked = sp::requestRange(job.segment, job.cachedSize);
  Cancellation::Registration hook = cancel.onCancel([&transfer] { transfer.stop.store(true); });
  const std::string range = sp::rangeText(transfer.asked);
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onSegmentHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onSegmentBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onSegmentProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  KVApplyCommonCurlOptions(handle);
  curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE,
                   static_cast<curl_off_t>(kSegmentSpeedLimit));
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_URL, job.url.c_str());

  const CURLcode code = KVPerformCurlWithSslFallback(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  auto fail = [&result](int32_t errorCode, int32_t errorDetail, FailureCause cause) {
    result.errorCode = errorCode;
    result.errorDetail = errorDetail;
    result.cause = cause;
  };
  if (transfer.refused) {
    KV_LOG_AS(kSegmentTag, "http error : %ld", status);
    KV_LOG_AS(kSegmentTag, "range %s answered with \"%s\"", range.c_str(),
              transfer.headers.contentRange.c_str());
    fail(KVMulCurlDownloader::kErrorHttpStatus, static_cast<int32_t>(status), statusCause(status));
    if (transfer.changedOnServer()) {
      KV_LOG_AS(kSegmentTag, "if-range answered with the whole file: the server's file changed");
      result.serverFileChanged = true;
    }
  } else if (code != CURLE_OK) {
    FailureCause cause = curlCause(handle, code);
    if (transfer.tooLong) {
      cause.kind = FailureKind::kLongBody;
    } else if (transfer.writeError != 0) {
      cause = fileFailure(transfer.writeError);
      cause.libraryCode = static_cast<int>(code);
    }
    fail(KVMulCurlDownloader::kErrorTransfer, static_cast<int32_t>(code), cause);
    {
      std::lock_guard<std::mutex> lock(errorMutex_);
      lastErrorText_ = curl_easy_strerror(code);
    }
    KV_LOG_AS(kSegmentTag, "download error code:%d content: %s", static_cast<int>(code),
              curl_easy_strerror(code));
  } else if (status < 200 || status > 299 || !transfer.accepted) {
    // Outside 2xx, or a 2xx that brought no body for a range that is never empty.
    KV_LOG_AS(kSegmentTag, "http error : %ld", status);
    fail(KVMulCurlDownloader::kErrorHttpStatus, static_cast<int32_t>(status), statusCause(status));
  } else if (transfer.written != transfer.asked.length()) {
    // The connection ended early without libcurl noticing (no length was announced).
    KV_LOG_AS(kSegmentTag, "download error code:%d content: %s",
              static_cast<int>(CURLE_PARTIAL_FILE), curl_easy_strerror(CURLE_PARTIAL_FILE));
    fail(KVMulCurlDownloader::kErrorTransfer, CURLE_PARTIAL_FILE,
         FailureCause{FailureKind::kShortBody, static_cast<int>(status), CURLE_PARTIAL_FILE, 0});
  } else {
    KV_LOG_AS(kSegmentTag, "curl download sucess %s", job.partPath.c_str());
    result.done = true;
  }
  file.close();
  KV_LOG_AS(kSegmentTag, "curl thread end");
  return result;
}

}  // namespace transfer
