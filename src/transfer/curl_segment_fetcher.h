// The libcurl half of a segmented download (KVMulCurlDownloader): a HEAD probe, and one range
// per segment written straight into its part, capped at 20 MiB/s. Bytes reach a part only from an
// answer that is exactly the range asked for.
//
// Threads: see segment_fetcher.h; lastErrorText from any thread.
#ifndef TRANSFER_CURL_SEGMENT_FETCHER_H_
#define TRANSFER_CURL_SEGMENT_FETCHER_H_

#include <mutex>
#include <string>

#include "transfer/segment_fetcher.h"

namespace transfer {

class CurlSegmentFetcher final : public SegmentFetcher {
 public:
  // Sent as Referer, and instead of the default User-Agent, when not empty.
  CurlSegmentFetcher(std::string referer, std::string userAgent);

  ProbeResult probe(const std::string& url, Cancellation& cancel) override;
  bool checkUrl(const std::string& url, int32_t& errorCode, int32_t& errorDetail) override;
  RangeResult fetchRange(const RangeJob& job, Cancellation& cancel) override;

  // libcurl's text for the last segment transfer that failed with a libcurl error.
  std::string lastErrorText() const;

 private:
  const std::string referer_;
  const std::string userAgent_;
  mutable std::mutex errorMutex_;
  std::string lastErrorText_;
};

}  // namespace transfer

#endif  // TRANSFER_CURL_SEGMENT_FETCHER_H_
