// Fetches one URL into a file, optionally continuing a partial file. Made for small files (the
// game icon); one download at a time, and the object can be reused for the next.
//
// Threads: download2file runs on a worker thread; cancel may be called from any other thread
// (the UI thread at shutdown) and makes a running download2file return false within about a
// second.
#ifndef TRANSFER_HTTP_DOWNLOADER_H_
#define TRANSFER_HTTP_DOWNLOADER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/http_client.h"
#include "transfer/soup_cancel_token.h"

namespace utility {

class CHttpDownloader : public CHttpClient {
 public:
  // Optional observer of the body, called on the downloading thread before each block is
  // written. False stops the download.
  class IHttpDownloadSink {
   public:
    virtual ~IHttpDownloadSink() = default;
    virtual bool onHttpDownloadData(const uint8_t* bytes,
                                    size_t length,
                                    uint64_t received,
                                    uint64_t expectedTotal) = 0;
  };

  CHttpDownloader();

  // Downloads `url` into `path`. With `resume` a file already there is continued with
  // "Range: bytes=<size>-"; a server that answers the whole file instead (200) has the file
  // written again from its first byte. False on any failure (status outside 2xx, failed write,
  // cancel); what was written stays in the file, except that a 4xx/5xx answer creates nothing.
  // `observer` is not owned and may be null.
  bool download2file(const std::string& url,
                     const std::string& path,
                     IHttpDownloadSink* observer,
                     bool resume);

  // Ends a running download2file; a later download2file is not affected.
  void cancel();

 private:
  transfer::SoupCancelToken stopToken;
};

}  // namespace utility

#endif  // TRANSFER_HTTP_DOWNLOADER_H_
