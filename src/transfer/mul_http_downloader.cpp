#include "transfer/mul_http_downloader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "log/log.h"
#include "system/file_handle.h"
#include "system/ufile.h"
#include "transfer/download_environment.h"
#include "transfer/segment_plan.h"
#include "transfer/segment_progress.h"
#include "transfer/soup_object_ptr.h"
#include "transfer/soup_session.h"

namespace sp = transfer::segment_plan;
using transfer::GErrorOut;
using transfer::GErrorPtr;
using transfer::GObjectPtr;

struct KVMulHttpDownloader::Shared : transfer::SegmentProgress {
  std::atomic<bool> aborted{false};
  // Set before the threads start, read-only afterwards.
  std::string referer;
  std::string userAgent;
};

namespace {

// Send, receive and data-receive timeout of the probe and of every segment.
constexpr unsigned kIoTimeoutSeconds = 60;
constexpr size_t kReadBufferSize = 32768;
constexpr size_t kMaxContentRangeLength = 512;
// The steps of downloadFile log under its name.
constexpr const char* kDownloadFileTag = "KVMulHttpDownloader::downloadFile";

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

  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> body;
  GErrorPtr error;
  Failure failure = Failure::kNone;
};

Exchange exchange(SoupSession* session,
                  GUri* uri,
                  const char* method,
                  const KVMulHttpDownloader::HeaderSet& headers,
                  GCancellable* cancellable) {
  Exchange result;
  result.message = transfer::newSoupMessage(method, uri);
  if (result.message == nullptr) {
    result.failure = Exchange::Failure::kRequest;
    return result;
  }
  SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(result.message.get());
  for (const auto& [name, value] : headers)
    soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());
  result.body.reset(
      soup_session_send(session, result.message.get(), cancellable, GErrorOut(result.error)));
  if (result.body == nullptr) {
    switch (transfer::soupFailedStep(result.error.get())) {
      case transfer::SoupFailedStep::kConnect:
        result.failure = Exchange::Failure::kConnect;
        break;
      case transfer::SoupFailedStep::kStatus:
        result.failure = Exchange::Failure::kStatus;
        break;
      case transfer::SoupFailedStep::kSend:
        result.failure = Exchange::Failure::kSend;
        break;
    }
  }
  return result;
}

void abortItem(KVMulHttpDownloader::KVMultiDownloadItemInfo& item) {
  item.cancel.requestStop();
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

// Whether a successful answer carries exactly `range` of a file of `totalSize` bytes: a 206 whose
// Content-Range names that range (and that total, when it names one), or a 200 when the range is
// the whole file. Anything else would put foreign bytes into the part file.
bool answersRange(const Exchange& answer, const sp::ByteRange& range, uint64_t totalSize) {
  SoupMessageHeaders* headers = soup_message_get_response_headers(answer.message.get());
  if (answer.status() == SOUP_STATUS_OK) {
    if (range.first != 0 || range.last + 1 != totalSize)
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

KVMulHttpDownloader::KVMulHttpDownloader() : shared_(std::make_shared<Shared>()) {}

KVMulHttpDownloader::~KVMulHttpDownloader() {
  progressTimer.stop();
}

void KVMulHttpDownloader::buildHeaders(HeaderSet& headers,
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

void KVMulHttpDownloader::abort() {
  shared_->aborted = true;
  probeCancel_.requestStop();
  std::lock_guard<std::mutex> lock(itemsMutex_);
  if (items_ != nullptr) {
    for (const ItemPtr& item : *items_)
      item->cancel.requestStop();
  }
}

void KVMulHttpDownloader::rememberItems(const std::vector<ItemPtr>* items) {
  std::lock_guard<std::mutex> lock(itemsMutex_);
  items_ = items;
  if (items_ != nullptr && shared_->aborted) {
    for (const ItemPtr& item : *items_)
      item->cancel.requestStop();
  }
}

bool KVMulHttpDownloader::getFileSize(const std::string& url,
                                      uint64_t& size,
                                      int32_t& errorCode,
                                      int32_t& errorDetail) {
  KV_LOG("getFileSize 2");
  size = 0;
  GObjectPtr<SoupSession> session = transfer::newSoupSession(kIoTimeoutSeconds);
  if (session == nullptr) {
    errorCode = kErrorProbe;
    errorDetail = -1;
    return false;
  }
  int parseError = 0;
  transfer::GUriPtr uri = transfer::parseDownloadUrl(url, parseError);
  if (uri == nullptr) {
    errorCode = kErrorProbe;
    errorDetail = parseError;
    KV_LOG("get file size crack url error %d %d", errorCode, errorDetail);
    return false;
  }
  GObjectPtr<GCancellable> cancellable = probeCancel_.cancellable();

  // Fills the out-arguments and logs when the attempt did not get a 2xx answer.
  auto failed = [&](const Exchange& answer) {
    const int code = transfer::soupErrorCode(answer.error.get());
    switch (answer.failure) {
      case Exchange::Failure::kRequest:
        KV_LOG("get file size open request error %d", code);
        break;
      case Exchange::Failure::kConnect:
        KV_LOG("get file size connect error %d", code);
        break;
      case Exchange::Failure::kSend:
        KV_LOG("get file size send request error %d", code);
        break;
      case Exchange::Failure::kStatus:
        KV_LOG("get file size query status error %d", code);
        break;
      case Exchange::Failure::kNone:
        if (isSuccessStatus(answer.status()))
          return false;
        errorCode = kErrorProbe;
        errorDetail = answer.status();
        KV_LOG("get file size status error %d", answer.status());
        return true;
    }
    if (answer.error != nullptr)
      KV_LOG("%s", answer.error->message);
    errorCode = kErrorProbe;
    errorDetail = code;
    return true;
  };

  HeaderSet headers{{"Connection", "close"}};
  buildHeaders(headers, referer, userAgent);
  bool found = false;
  {
    Exchange head = exchange(session.get(), uri.get(), "HEAD", headers, cancellable.get());
    if (!failed(head)) {
      if (parseSize(head.header("Content-Length"), size)) {
        found = true;
      } else {
        errorCode = kErrorProbe;
        errorDetail = 0;
        KV_LOG("get file size content length empty %d", errorDetail);
      }
    }
  }
  if (!found) {
    KV_LOG("get file size by HEAD failed %d_%d. try range", errorCode, errorDetail);
    errorCode = 0;
    errorDetail = 0;
    headers["Range"] = "bytes=0-0";
    Exchange range = exchange(session.get(), uri.get(), "GET", headers, cancellable.get());
    if (!failed(range)) {
      const char* contentRange = range.header("Content-Range");
      if (range.status() != SOUP_STATUS_PARTIAL_CONTENT || contentRange == nullptr ||
          strlen(contentRange) > kMaxContentRangeLength) {
        errorCode = kErrorProbe;
        errorDetail = range.status();
        KV_LOG("get file size range response error %d", range.status());
      } else {
        const char* slash = strrchr(contentRange, '/');
        if (slash != nullptr && parseSize(slash + 1, size)) {
          found = true;
        } else {
          errorCode = kErrorProbe;
          errorDetail = 0;
          KV_LOG("parse content range error %s", contentRange);
        }
      }
    }
  }
  if (!found)
    size = 0;
  KV_LOG("getFileSize 4");
  return found;
}

bool KVMulHttpDownloader::downloadFile(const std::string& fileUrl,
                                       const std::string& path,
                                       bool resume,
                                       int32_t& errorCode,
                                       int32_t& errorDetail) {
  KV_LOG("multi download start cache:%d", resume ? 1 : 0);
  url = fileUrl;
  shared_->downloadedSize = 0;
  shared_->referer = referer;
  shared_->userAgent = userAgent;

  uint64_t size = 0;
  int32_t probeCode = errorCode;
  int32_t probeDetail = errorDetail;
  if (!getFileSize(url, size, probeCode, probeDetail)) {
    KV_LOG("get file size error %d %d", probeCode, probeDetail);
    return false;
  }
  shared_->totalSize = size;
  KV_LOG("file size:%llu", static_cast<unsigned long long>(size));

  int parseError = 0;
  if (transfer::parseDownloadUrl(url, parseError) == nullptr) {
    errorCode = kErrorCrack;
    errorDetail = parseError;
    KV_LOG("crack url error %d %d", errorCode, errorDetail);
    return false;
  }
  KV_LOG("crach end");
  if (utility::ufile::fileExists(path))
    utility::ufile::removeFile(path);

  std::vector<ItemPtr> items;
  if (!startSegments(path, resume, items))
    return false;
  rememberItems(&items);
  std::vector<bool> abandoned;
  waitForSegments(items, abandoned);

  if (transfer::isApplicationQuitting()) {
    progressTimer.stop();
    rememberItems(nullptr);
    KV_LOG("main exit.do nothing");
    return false;
  }

  bool anyFailed = false;
  for (size_t i = 0; i < items.size(); ++i) {
    if (abandoned[i] || items[i]->done)
      continue;
    anyFailed = true;
    KV_LOG("error %s recved:%llu", items[i]->partPath.c_str(),
           static_cast<unsigned long long>(items[i]->cachedSize));
  }
  if (anyFailed && !shared_->aborted) {
    KV_LOG("try");
    for (size_t i = 0; i < items.size(); ++i) {
      KVMultiDownloadItemInfo& item = *items[i];
      if (abandoned[i] || item.done)
        continue;
      item.errorCode = 0;
      item.errorDetail = 0;
      shared_->downloadedSize -= item.cachedSize;
      item.cachedSize = 0;
      KV_LOG("try %s", item.partPath.c_str());
      _threadItemDownload(*shared_, item);
    }
  }
  progressTimer.stop();
  rememberItems(nullptr);

  bool result = true;
  for (size_t i = 0; i < items.size() && result; ++i) {
    // A record whose thread was left running is still being written; it is judged without
    // being read.
    const bool failed = abandoned[i] || items[i]->errorCode != 0 || !items[i]->done;
    if (!failed)
      continue;
    result = false;
    errorCode = abandoned[i] ? kErrorReadBody : items[i]->errorCode;
    errorDetail = abandoned[i] ? G_IO_ERROR_TIMED_OUT : items[i]->errorDetail;
    KV_LOG("download error %d_%d  %s recved:%llu", errorCode, errorDetail,
           items[i]->partPath.c_str(),
           abandoned[i] ? 0ULL : static_cast<unsigned long long>(items[i]->cachedSize));
  }
  if (result) {
    const sp::MergeCodes codes{kErrorCreateTarget, kErrorMergeOpenPart, kErrorMergeWrite,
                               "open part error",  "map part error",    "write part error"};
    const int32_t mergeCode =
        sp::mergeParts(path, static_cast<int>(items.size()), codes, kDownloadFileTag, errorDetail);
    if (mergeCode != 0) {
      errorCode = mergeCode;
      result = false;
    }
  }
  KV_LOG("heart thread end");
  return result;
}

bool KVMulHttpDownloader::startSegments(const std::string& path,
                                        bool resume,
                                        std::vector<ItemPtr>& items) {
  const uint64_t totalSize = shared_->totalSize;
  int count = sp::calcThreadCount(useMemoryThreadCount ? transfer::memorySegmentCountStore()
                                                       : transfer::persistedSegmentCountStore());
  // A file of fewer bytes than segments is cut into one segment per byte.
  if (totalSize < static_cast<uint64_t>(count))
    count = static_cast<int>(totalSize);
  const std::vector<sp::Segment> segments = sp::cutSegments(totalSize, count);
  if (segments.empty())
    return false;

  transfer::startProgressReports(progressTimer, shared_, progressCallback);

  for (const sp::Segment& segment : segments) {
    auto item = std::make_shared<KVMultiDownloadItemInfo>();
    item->url = url;
    item->partPath = sp::partPath(path, segment.index);
    item->startPos = segment.startPos;
    item->endPos = segment.endPos;
    if (!resume && utility::ufile::fileExists(item->partPath))
      utility::ufile::removeFile(item->partPath);
    items.push_back(item);
    item->thread.start(transfer::makeSegmentTask(shared_, item, &_threadItemDownload, &abortItem));
    KV_LOG_AS(kDownloadFileTag, "part %d: start %llu end %llu filePath %s", segment.index,
              static_cast<unsigned long long>(item->startPos),
              static_cast<unsigned long long>(item->endPos), item->partPath.c_str());
  }
  return true;
}

void KVMulHttpDownloader::waitForSegments(const std::vector<ItemPtr>& items,
                                          std::vector<bool>& abandoned) {
  std::vector<TaskThread*> threads;
  for (const ItemPtr& item : items)
    threads.push_back(&item->thread);
  abandoned = transfer::waitForSegmentThreads(threads, segmentWaitMs_);
  if (std::find(abandoned.begin(), abandoned.end(), true) != abandoned.end())
    KV_LOG_AS(kDownloadFileTag, "time out");
}

void KVMulHttpDownloader::_threadItemDownload(Shared& shared, KVMultiDownloadItemInfo& item) {
  KV_LOG("thread start download %s", item.partPath.c_str());
  const sp::Segment segment{0, item.startPos, item.endPos};
  uint64_t existing = sp::partFileSize(item.partPath);
  KV_LOG("cache size %llu", static_cast<unsigned long long>(existing));
  if (sp::PartCheck check = sp::checkPart(existing, segment); check != sp::PartCheck::kContinue) {
    KV_LOG(check == sp::PartCheck::kTooSmall ? "too small"
                                             : "part larger than its segment; starting again");
    utility::ufile::removeFile(item.partPath);
    existing = 0;
  }
  if (sp::hasDownloaded(existing, segment)) {
    KV_LOG("has downloaded");
    item.done = true;
    return;
  }

  auto fail = [&item](int32_t code, int32_t detail) {
    item.errorCode = code;
    item.errorDetail = detail;
  };
  GObjectPtr<SoupSession> session = transfer::newSoupSession(kIoTimeoutSeconds);
  if (session == nullptr) {
    KV_LOG("open error");
    fail(kErrorOpen, -1);
    return;
  }
  int parseError = 0;
  transfer::GUriPtr uri = transfer::parseDownloadUrl(item.url, parseError);
  if (uri == nullptr) {
    KV_LOG("crack error");
    fail(kErrorCrack, parseError);
    return;
  }
  const sp::ByteRange range = sp::requestRange(segment, existing);
  HeaderSet headers{{"Range", "bytes=" + sp::rangeText(range)}};
  buildHeaders(headers, shared.referer, shared.userAgent);
  GObjectPtr<GCancellable> cancellable = item.cancel.cancellable();
  Exchange answer = exchange(session.get(), uri.get(), "GET", headers, cancellable.get());
  const int code = transfer::soupErrorCode(answer.error.get());
  switch (answer.failure) {
    case Exchange::Failure::kRequest:
      KV_LOG("open  request error");
      return fail(kErrorOpenRequest, code);
    case Exchange::Failure::kConnect:
      KV_LOG("connect error");
      return fail(kErrorConnect, code);
    case Exchange::Failure::kSend:
      KV_LOG("send request error");
      return fail(kErrorSendRequest, code);
    case Exchange::Failure::kStatus:
      KV_LOG("query error");
      return fail(kErrorQuery, code);
    case Exchange::Failure::kNone:
      break;
  }
  if (!isSuccessStatus(answer.status()))
    return fail(kErrorHttpStatus, answer.status());
  if (g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "https") == 0) {
    KV_LOG("useing SSL");
    KV_LOG("ssl flag is %d",
           static_cast<int>(soup_message_get_tls_peer_certificate_errors(answer.message.get())));
  }
  const char* contentLength = answer.header("Content-Length");
  KV_LOG("content length %s", contentLength != nullptr ? contentLength : "none");
  if (!answersRange(answer, range, shared.totalSize)) {
    const char* contentRange = answer.header("Content-Range");
    KV_LOG("not the range asked for: status %d content range %s", answer.status(),
           contentRange != nullptr ? contentRange : "none");
    return fail(kErrorHttpStatus, answer.status());
  }

  FileHandle part;
  if (existing == 0) {
    if (!part.create(item.partPath)) {
      KV_LOG("open file error %d", errno);
      return fail(kErrorCreatePart, errno);
    }
  } else if (!part.openForReadWrite(item.partPath, FileHandle::IfMissing::kCreate) ||
             !part.seekToEnd()) {
    const int error = errno;
    KV_LOG("open file error %d", error);
    return fail(kErrorOpenPart, error);
  }
  shared.downloadedSize += existing;
  item.cachedSize = existing;

  const uint64_t wanted = range.length();
  uint64_t received = 0;
  std::vector<uint8_t> buffer(kReadBufferSize);
  for (;;) {
    GErrorPtr error;
    const gssize got = g_input_stream_read(answer.body.get(), buffer.data(), buffer.size(),
                                           cancellable.get(), GErrorOut(error));
    if (transfer::isApplicationQuitting() || shared.aborted)
      break;
    if (got < 0) {
      KV_LOG("error read %llu error:%d", static_cast<unsigned long long>(received),
             transfer::soupErrorCode(error.get()));
      KV_LOG("response info: %d content: %s", transfer::soupErrorCode(error.get()),
             error != nullptr ? error->message : "");
      fail(kErrorReadBody, transfer::soupErrorCode(error.get()));
      break;
    }
    if (got == 0) {
      // A body that ends early (no length to hold it to) or ran over must not count as the part.
      if (received != wanted) {
        KV_LOG("error read %llu error:%d", static_cast<unsigned long long>(received),
               G_IO_ERROR_PARTIAL_INPUT);
        fail(kErrorReadBody, G_IO_ERROR_PARTIAL_INPUT);
        break;
      }
      KV_LOG("part %s end", item.partPath.c_str());
      item.done = true;
      break;
    }
    if (static_cast<uint64_t>(got) > wanted - received) {
      KV_LOG("error read %llu error:%d", static_cast<unsigned long long>(received + got),
             G_IO_ERROR_INVALID_DATA);
      fail(kErrorReadBody, G_IO_ERROR_INVALID_DATA);
      break;
    }
    if (!part.write(buffer.data(), static_cast<size_t>(got))) {
      const int writeError = errno;
      KV_LOG("write file error %d", writeError);
      fail(kErrorWritePart, writeError);
      break;
    }
    received += static_cast<uint64_t>(got);
    shared.downloadedSize += static_cast<uint64_t>(got);
    item.cachedSize += static_cast<uint64_t>(got);
  }
  part.close();
  KV_LOG("thread end");
}
