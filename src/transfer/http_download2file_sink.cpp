/*
 * Turns CHttpClient's events into a file. The header callback decides whether to start the file
 * afresh or to append after startSize bytes. Each body block is counted, shown to the observer and
 * then written, and the end of the body or an error closes the file. received_ and expectedTotal_
 * count from the start of the whole file, so a continued download reports progress over both
 * parts.
 */
#include "transfer/http_download2file_sink.h"

#include <cerrno>
#include <utility>

#include "log/log.h"

namespace utility {
namespace {

// What the progress is measured against when the response names no length.
constexpr uint64_t kUnknownTotal = 10485760;
// HTTP 206 Partial Content, the only status taken to mean the Range was honoured.
constexpr int kStatusPartialContent = 206;

}  // namespace

CHttpDownload2FileSink::CHttpDownload2FileSink(std::string path,
                                               const transfer::SoupCancelToken* stopToken,
                                               CHttpDownloader::IHttpDownloadSink* observer,
                                               int64_t startSize)
    : path_(std::move(path)), stopToken_(stopToken), observer_(observer), startSize_(startSize) {}

void CHttpDownload2FileSink::onHttpError(int step, int systemError) {
  // Closing here leaves no handle open after a failed request; the step and code are kept for
  // lastErrorStep and lastErrorDetail.
  file_.close();
  KV_LOG("onHttpErro %d, %d", step, systemError);
  lastErrorStep_ = step;
  lastErrorDetail_ = systemError;
}

bool CHttpDownload2FileSink::onHttpRecvHeader(int64_t contentLength, int status) {
  if (status < 200 || status > 299) {
    KV_LOG("onHttpErro status = %d", status);
    return false;
  }
  // A missing or zero length is measured against kUnknownTotal, so progress is only an estimate
  // then.
  expectedTotal_ = contentLength > 0 ? static_cast<uint64_t>(contentLength) : kUnknownTotal;
  received_ = 0;
  // Only a partial answer continues the file. A server that ignores the range sends the whole
  // file, which appended would duplicate the first startSize bytes.
  if (startSize_ > 0 && status != kStatusPartialContent) {
    KV_LOG("range not honoured (status %d); writing the file from its start", status);
    startSize_ = 0;
  }
  if (startSize_ == 0) {
    if (!file_.create(path_)) {
      KV_LOG("create file error; filename %s lasterror:%d", path_.c_str(), errno);
      return false;
    }
    return true;
  }
  // Example: with 1000 bytes on disk and a 206 answer of length 500, received_ starts at 1000 and
  // expectedTotal_ becomes 1500.
  received_ = static_cast<uint64_t>(startSize_);
  expectedTotal_ += static_cast<uint64_t>(startSize_);
  if (!file_.openForReadWrite(path_, FileHandle::IfMissing::kCreate) || !file_.seekToEnd()) {
    KV_LOG("onHttpErro create file error  %d", errno);
    file_.close();
    return false;
  }
  return true;
}

bool CHttpDownload2FileSink::onHttpRecvData(const uint8_t* bytes, size_t length) {
  // A stop request refuses the block before it is counted or written.
  if (stopToken_ != nullptr && stopToken_->isStopRequested())
    return false;
  received_ += length;
  // When the observer returns false, the download stops with that block counted in received_ but
  // not written to the file.
  if (observer_ != nullptr &&
      !observer_->onHttpDownloadData(bytes, length, received_, expectedTotal_))
    return false;
  if (!file_.write(bytes, length)) {
    KV_LOG("write file error %d", errno);
    return false;
  }
  return true;
}

void CHttpDownload2FileSink::onHttpComplete() {
  file_.close();
}

}  // namespace utility
