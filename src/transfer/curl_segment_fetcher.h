// The libcurl half of a segmented download (KVMulCurlDownloader): a HEAD probe with a
// "bytes=0-0" fallback, and one range per transfer written straight into its part, capped at
// 20 MiB/s.
//
// Threads: see segment_fetcher.h; lastErrorText from any thread.
#ifndef TRANSFER_CURL_SEGMENT_FETCHER_H_
#define TRANSFER_CURL_SEGMENT_FETCHER_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "transfer/segment_fetcher.h"
#include "transfer/stack_profile.h"

namespace transfer {

class CurlSegmentFetcher final : public SegmentFetcher {
 public:
  // The downloader's error codes this half reports.
  struct Codes {
    int32_t crackUrl = 0;    // the URL parser refused the address (its code)
    int32_t curlInit = 0;    // no handle (errno)
    int32_t openPart = 0;    // the part cannot be opened for writing (errno)
    int32_t transfer = 0;    // the transfer failed (libcurl code)
    int32_t httpStatus = 0;  // not the range asked for, or a status outside 200..299
  };

  // `profile` names the log lines; referer is sent as Referer, and userAgent instead of the
  // default User-Agent, when not empty. The profile must outlive the fetcher.
  CurlSegmentFetcher(const StackProfile& profile,
                     const Codes& codes,
                     std::string referer,
                     std::string userAgent);

  ProbeResult probe(const std::string& url, Cancellation& cancel) override;
  bool checkUrl(const std::string& url, DownloadFailure& failure) override;
  RangeResult fetchRange(const RangeJob& job, Cancellation& cancel) override;

  // libcurl's text for the last segment transfer that failed with a libcurl error.
  std::string lastErrorText() const;

 private:
  const StackProfile& profile_;
  const Codes codes_;
  const std::string referer_;
  const std::string userAgent_;
  mutable std::mutex errorMutex_;
  std::string lastErrorText_;
};

}  // namespace transfer

#endif  // TRANSFER_CURL_SEGMENT_FETCHER_H_
