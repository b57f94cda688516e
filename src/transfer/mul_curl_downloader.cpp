#include "transfer/mul_curl_downloader.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "log/log.h"
#include "system/file_handle.h"
#include "system/ufile.h"
#include "transfer/curl_common_options.h"
#include "transfer/curl_handle.h"
#include "transfer/curl_ssl_fallback.h"
#include "transfer/download_environment.h"
#include "transfer/segment_plan.h"
#include "transfer/segment_progress.h"

namespace sp = transfer::segment_plan;

namespace {

constexpr char kDownloadFileTag[] = "KVMulCurlDownloader::downloadFile";
constexpr long kSegmentSpeedLimit = 20971520;  // bytes per second
constexpr long kReceiveBuffer = 256 * 1024;

// The segment's transfer ends at its next progress check.
void abortItem(KVMulCurlDownloader::KVMultiDownloadItemInfo& item) {
  item.aborted.store(true);
}

size_t discardBody(char*, size_t size, size_t count, void*) {
  return size * count;
}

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

}  // namespace

struct KVMulCurlDownloader::Shared : transfer::SegmentProgress {
  std::atomic<bool> aborted{false};
  // Copied from the owner's fields before the segment threads start; read only afterwards.
  std::string referer;
  std::string userAgent;

  std::mutex errorMutex;
  std::string lastErrorText;
};

namespace {

// One segment transfer as libcurl's callbacks see it. Bytes reach the part only from an answer
// that is exactly the range asked for: a 206 whose Content-Range names it, or a 200 when the range
// is the whole file. Anything else (an error page, a full body for a partial range, another
// range) is refused before its first byte is written.
struct SegmentTransfer {
  std::atomic<uint64_t>* downloadedSize = nullptr;
  const std::atomic<bool>* callAborted = nullptr;
  const std::atomic<bool>* itemAborted = nullptr;
  FileHandle* file = nullptr;
  sp::ByteRange asked;
  uint64_t totalSize = 0;

  // Of the latest response whose headers arrived (redirects and interim answers come first).
  long status = 0;
  std::string contentRange;
  bool accepted = false;
  bool refused = false;
  uint64_t written = 0;

  bool answerFitsRange() const {
    if (status == 200)
      return asked.first == 0 && asked.last + 1 == totalSize;
    if (status != 206)
      return false;
    // The range asked for, of the size probed (or of a size the server leaves open: "*").
    sp::ContentRange answered;
    return sp::parseContentRange(contentRange, answered) && answered.first == asked.first &&
           answered.last == asked.last &&
           (!answered.completeKnown || answered.complete == totalSize);
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<SegmentTransfer*>(userdata);
  const size_t bytes = size * count;
  std::string line(data, bytes);
  if (startsWithNoCase(line, "HTTP/")) {
    transfer->status = 0;
    transfer->contentRange.clear();
    size_t blank = line.find(' ');
    if (blank != std::string::npos)
      transfer->status = std::strtol(line.c_str() + blank + 1, nullptr, 10);
  } else if (startsWithNoCase(line, "Content-Range:")) {
    transfer->contentRange = trimmed(line.substr(std::strlen("Content-Range:")));
  }
  return bytes;
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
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
  if (bytes > transfer->asked.length() - transfer->written)
    return CURL_WRITEFUNC_ERROR;
  if (!transfer->file->write(data, bytes))
    return 0;
  transfer->written += bytes;
  transfer->downloadedSize->fetch_add(bytes);
  return bytes;
}

int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<SegmentTransfer*>(userdata);
  bool stop = transfer->callAborted->load() || transfer->itemAborted->load() ||
              transfer::isApplicationQuitting();
  return stop ? 1 : 0;
}

}  // namespace

KVMulCurlDownloader::KVMulCurlDownloader() : shared_(std::make_shared<Shared>()) {}

KVMulCurlDownloader::~KVMulCurlDownloader() {
  progressTimer.stop();
}

std::string KVMulCurlDownloader::lastErrorText() const {
  std::lock_guard<std::mutex> lock(shared_->errorMutex);
  return shared_->lastErrorText;
}

void KVMulCurlDownloader::abort() {
  shared_->aborted.store(true);
}

uint64_t KVMulCurlDownloader::getFileSize() {
  KV_LOG_AS(kDownloadFileTag, "get file size start");
  uint64_t size = 0;
  CurlEasyPtr curl = KVMakeCurlHandle();
  if (curl) {
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discardBody);
    KVApplyCommonCurlOptions(handle);
    if (!shared_->userAgent.empty())
      curl_easy_setopt(handle, CURLOPT_USERAGENT, shared_->userAgent.c_str());
    if (!shared_->referer.empty())
      curl_easy_setopt(handle, CURLOPT_REFERER, shared_->referer.c_str());
    if (KVPerformCurlWithSslFallback(handle) == CURLE_OK) {
      curl_off_t length = -1;
      if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
          length > 0)
        size = static_cast<uint64_t>(length);
    }
  }
  KV_LOG_AS(kDownloadFileTag, "get file size start end");
  return size;
}

bool KVMulCurlDownloader::downloadFile(const std::string& url,
                                       const std::string& path,
                                       bool resume,
                                       int32_t& errorCode,
                                       int32_t& errorDetail) {
  url_ = url;
  Shared& shared = *shared_;
  shared.downloadedSize.store(0);
  shared.referer = referer;
  shared.userAgent = userAgent;

  const uint64_t totalSize = getFileSize();
  if (totalSize < sp::kMinFileSize) {
    KV_LOG("get file size error %d %d", errorCode, errorDetail);
    return false;
  }
  shared.totalSize.store(totalSize);
  KV_LOG("file size:%llu", static_cast<unsigned long long>(totalSize));

  {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    CURLUcode parseResult =
        parsed ? curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
    char* host = nullptr;
    if (parseResult == CURLUE_OK)
      parseResult = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    if (parseResult == CURLUE_OK && std::strlen(host) > 255)
      parseResult = CURLUE_BAD_HOSTNAME;
    curl_free(host);
    if (parseResult != CURLUE_OK) {
      errorCode = kErrorCrackUrl;
      errorDetail = static_cast<int32_t>(parseResult);
      KV_LOG("crack url error %d %d", errorCode, errorDetail);
      return false;
    }
    KV_LOG("crach end");
  }

  if (utility::ufile::fileExists(path))
    utility::ufile::removeFile(path);

  const int count =
      sp::calcThreadCount(useMemoryThreadCount ? transfer::memorySegmentCountStore()
                                               : transfer::persistedSegmentCountStore());
  const std::vector<sp::Segment> segments = sp::cutSegments(totalSize, count);

  transfer::startProgressReports(progressTimer, shared_, progressCallback);

  std::vector<ItemPtr> items;
  std::vector<std::unique_ptr<TaskThread>> threads;
  for (const sp::Segment& segment : segments) {
    auto item = std::make_shared<KVMultiDownloadItemInfo>();
    item->url = url;
    item->partPath = sp::partPath(path, segment.index);
    item->startPos = segment.startPos;
    item->endPos = segment.endPos;
    if (!resume && utility::ufile::fileExists(item->partPath))
      utility::ufile::removeFile(item->partPath);
    auto thread = std::make_unique<TaskThread>();
    thread->start(transfer::makeSegmentTask(shared_, item, &_threadItemDownload, &abortItem));
    KV_LOG("part %d: start %llu end %llu filePath %s", segment.index,
           static_cast<unsigned long long>(segment.startPos),
           static_cast<unsigned long long>(segment.endPos), item->partPath.c_str());
    items.push_back(std::move(item));
    threads.push_back(std::move(thread));
  }

  // One deadline for all segments. A thread still running after it is aborted and left alone:
  // its record is never read, retried, merged or deleted while it may still write.
  std::vector<TaskThread*> running;
  for (const std::unique_ptr<TaskThread>& thread : threads)
    running.push_back(thread.get());
  const std::vector<bool> outlived = transfer::waitForSegmentThreads(running, segmentWaitMs_);
  if (std::find(outlived.begin(), outlived.end(), true) != outlived.end())
    KV_LOG("time out");

  bool anyFailed = false;
  for (size_t i = 0; i < items.size(); ++i) {
    if (outlived[i] || !items[i]->done) {
      KV_LOG("error %s", items[i]->partPath.c_str());
      anyFailed = true;
    }
  }
  if (anyFailed) {
    KV_LOG("try");
    for (size_t i = 0; i < items.size(); ++i) {
      KVMultiDownloadItemInfo& item = *items[i];
      // No new transfers once the application quits or the owner aborted: they would end at once.
      if (outlived[i] || item.done || shared.aborted.load() || transfer::isApplicationQuitting())
        continue;
      item.errorCode = 0;
      item.errorDetail = 0;
      // The retry counts the part's bytes again when it starts.
      shared.downloadedSize.fetch_sub(item.cachedSize + item.writtenSize);
      KV_LOG("try %s", item.partPath.c_str());
      _threadItemDownload(shared, item);
    }
  }

  progressTimer.stop();

  bool result = true;
  for (size_t i = 0; i < items.size(); ++i) {
    const KVMultiDownloadItemInfo& item = *items[i];
    int32_t code = item.errorCode;
    int32_t detail = item.errorDetail;
    if (outlived[i]) {
      code = kErrorTransfer;
      detail = CURLE_OPERATION_TIMEDOUT;
    } else if (code == 0 && item.done) {
      continue;
    }
    errorCode = code;
    errorDetail = detail;
    result = false;
    KV_LOG("download error %d %d %s", code, detail, item.partPath.c_str());
    break;
  }

  if (transfer::isApplicationQuitting()) {
    KV_LOG("main exit.do nothing");
    return result;
  }
  if (result) {
    int32_t detail = 0;
    const sp::MergeCodes codes{kErrorCreateTarget, kErrorOpenPart,     kErrorWriteTarget,
                               "open file error",  "write file error", "write file error"};
    int32_t code =
        sp::mergeParts(path, static_cast<int>(items.size()), codes, kDownloadFileTag, detail);
    if (code != 0) {
      errorCode = code;
      errorDetail = detail;
      result = false;
    }
  }
  KV_LOG("heart thread end");
  return result;
}

void KVMulCurlDownloader::_threadItemDownload(Shared& shared, KVMultiDownloadItemInfo& item) {
  KV_LOG("start download %s", item.partPath.c_str());
  CurlEasyPtr curl = KVMakeCurlHandle();
  if (!curl) {
    item.errorCode = kErrorCurlInit;
    item.errorDetail = errno;
    KV_LOG("curl init error");
    return;
  }

  const sp::Segment segment{0, item.startPos, item.endPos};
  uint64_t cached = sp::partFileSize(item.partPath);
  KV_LOG("cache size %llu", static_cast<unsigned long long>(cached));
  if (sp::PartCheck check = sp::checkPart(cached, segment); check != sp::PartCheck::kContinue) {
    KV_LOG(check == sp::PartCheck::kTooSmall ? "too small"
                                             : "part larger than its segment; starting again");
    utility::ufile::removeFile(item.partPath);
    cached = 0;
  }
  shared.downloadedSize.fetch_add(cached);
  item.cachedSize = cached;
  item.writtenSize = 0;

  if (sp::hasDownloaded(cached, segment)) {
    KV_LOG("has downloaded");
    item.done = true;
    return;
  }

  FileHandle file;
  bool opened = cached == 0
                    ? file.create(item.partPath)
                    : file.openForReadWrite(item.partPath, FileHandle::IfMissing::kCreate) &&
                          file.seekToEnd();
  if (!opened) {
    item.errorCode = kErrorOpenPartWrite;
    item.errorDetail = errno;
    KV_LOG("openfile error path : %s. %d", item.partPath.c_str(), item.errorDetail);
    return;
  }

  CurlHeaderList headers;
  headers.append("Content-Type: application/x-www-form-urlencoded");
  headers.append("User-Agent: " +
                 (shared.userAgent.empty() ? std::string(kKVDefaultUserAgent) : shared.userAgent));
  if (!shared.referer.empty())
    headers.append("Referer: " + shared.referer);

  SegmentTransfer transfer;
  transfer.downloadedSize = &shared.downloadedSize;
  transfer.callAborted = &shared.aborted;
  transfer.itemAborted = &item.aborted;
  transfer.file = &file;
  transfer.asked = sp::requestRange(segment, cached);
  transfer.totalSize = shared.totalSize.load();
  const std::string range = sp::rangeText(transfer.asked);
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  KVApplyCommonCurlOptions(handle);
  curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE,
                   static_cast<curl_off_t>(kSegmentSpeedLimit));
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_URL, item.url.c_str());

  CURLcode result = KVPerformCurlWithSslFallback(handle);
  item.writtenSize = transfer.written;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.refused) {
    KV_LOG("http error : %ld", status);
    KV_LOG("range %s answered with \"%s\"", range.c_str(), transfer.contentRange.c_str());
    item.errorCode = kErrorHttpStatus;
    item.errorDetail = static_cast<int32_t>(status);
  } else if (result != CURLE_OK) {
    item.errorCode = kErrorTransfer;
    item.errorDetail = static_cast<int32_t>(result);
    {
      std::lock_guard<std::mutex> lock(shared.errorMutex);
      shared.lastErrorText = curl_easy_strerror(result);
    }
    KV_LOG("download error code:%d content: %s", static_cast<int>(result),
           curl_easy_strerror(result));
  } else if (status < 200 || status > 299 || !transfer.accepted) {
    // Outside 2xx, or a 2xx that brought no body for a range that is never empty.
    KV_LOG("http error : %ld", status);
    item.errorCode = kErrorHttpStatus;
    item.errorDetail = static_cast<int32_t>(status);
  } else if (transfer.written != transfer.asked.length()) {
    // The connection ended early without libcurl noticing (no length was announced).
    KV_LOG("download error code:%d content: %s", static_cast<int>(CURLE_PARTIAL_FILE),
           curl_easy_strerror(CURLE_PARTIAL_FILE));
    item.errorCode = kErrorTransfer;
    item.errorDetail = CURLE_PARTIAL_FILE;
  } else {
    KV_LOG("curl download sucess %s", item.partPath.c_str());
    item.done = true;
  }
  file.close();
  KV_LOG("curl thread end");
}
