// Single HTTP requests over libcurl: JSON posts to the services and the PUT upload of a log
// archive. Holds no state between calls; each call makes, uses and releases its own handle.
//
// Threads: any worker thread, never the UI thread: every call blocks until its transfer ends.
// Several calls may run at once on different threads.
#ifndef TRANSFER_CURL_DOWNLOADER_H_
#define TRANSFER_CURL_DOWNLOADER_H_

#include <atomic>
#include <string>
#include <vector>

#include "transfer/curl_common_options.h"

class KVCurlDownloader {
 public:
  // POSTs `body` as JSON to `url` with the default Content-Type and User-Agent lines, then
  // `headers` ("Name: value" each) in order. True when the exchange completed, whatever the HTTP
  // status: `response` then holds the body the server sent and the caller judges it. False on a
  // transfer error, a timeout of the limits (KVCurlLimits) included.
  bool postRequest(const std::string& body,
                   std::string& response,
                   const std::string& url,
                   const std::vector<std::string>& headers);
  // The same for a body already in UTF-8. (Every narrow string here is UTF-8, so the two differ
  // only in the name they log under.)
  bool postRequestUtf8(const std::string& body,
                       std::string& response,
                       const std::string& url,
                       const std::vector<std::string>& headers);

  // PUTs the file at `path` to `url` with the given Content-Type. True only for status 200.
  // Follows no redirects. The storage host's reply goes only to the log, cut to a few hundred
  // bytes; nothing of it reaches stdout.
  bool uploadFile(const std::string& path, const std::string& url, const std::string& contentType);

  // Ends the transfer running on another thread within about a second (it fails as a transfer
  // error) and makes every later call on this object fail at once. Any thread; never blocks. For
  // the abort hook of the task that owns the object, e.g. a sender that must not hold up exit.
  void abort() { aborted_.store(true); }

  // Limits other than KVCurlLimits' defaults (tests shorten them); before the first call.
  void setLimits(const KVCurlLimits& limits) { limits_ = limits; }

 private:
  // Lets libcurl ask, between blocks and at least once a second, whether to go on.
  void watchAbort(void* handle);

  std::atomic<bool> aborted_{false};
  KVCurlLimits limits_;

  bool post(const char* tag,
            const std::string& body,
            std::string& response,
            const std::string& url,
            const std::vector<std::string>& headers);
};

#endif  // TRANSFER_CURL_DOWNLOADER_H_
