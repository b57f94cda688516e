// The CHttpClient sink that writes a response body into a file, appending to a partial file when
// the server answers the range that CHttpDownloader asked for.
//
// Threads: used on the downloading thread only; the stop token may be triggered from any thread.
#ifndef TRANSFER_HTTP_DOWNLOAD2FILE_SINK_H_
#define TRANSFER_HTTP_DOWNLOAD2FILE_SINK_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/file_handle.h"
#include "transfer/http_client.h"
#include "transfer/http_downloader.h"
#include "transfer/soup_cancel_token.h"

namespace utility {

class CHttpDownload2FileSink : public IHttpClientSink {
 public:
  // `stopToken` and `observer` are not owned; `observer` may be null. `startSize` is the number
  // of bytes already in the file that were asked to be continued (0: a fresh download).
  CHttpDownload2FileSink(std::string path,
                         const transfer::SoupCancelToken* stopToken,
                         CHttpDownloader::IHttpDownloadSink* observer,
                         int64_t startSize);

  void onHttpError(int step, int systemError) override;
  bool onHttpRecvHeader(int64_t contentLength, int status) override;
  bool onHttpRecvData(const uint8_t* bytes, size_t length) override;
  void onHttpComplete() override;

  uint64_t received() const { return received_; }
  uint64_t expectedTotal() const { return expectedTotal_; }
  int32_t lastErrorStep() const { return lastErrorStep_; }
  int32_t lastErrorDetail() const { return lastErrorDetail_; }

 private:
  std::string path_;
  FileHandle file_;
  const transfer::SoupCancelToken* stopToken_;
  CHttpDownloader::IHttpDownloadSink* observer_;
  uint64_t received_ = 0;
  uint64_t expectedTotal_ = 0;
  int64_t startSize_;
  int32_t lastErrorStep_ = 0;
  int32_t lastErrorDetail_ = 0;
};

}  // namespace utility

#endif  // TRANSFER_HTTP_DOWNLOAD2FILE_SINK_H_
