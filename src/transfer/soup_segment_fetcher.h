// The libsoup half of a segmented download (KVMulHttpDownloader): a HEAD probe with a
// "bytes=0-0" fallback, and one range per segment read through a 32 KiB buffer into its part,
// held to the same low-speed limit as the libsoup HTTP client. Each call makes its own session
// (sessions belong to one thread).
//
// Threads: see segment_fetcher.h.
#ifndef TRANSFER_SOUP_SEGMENT_FETCHER_H_
#define TRANSFER_SOUP_SEGMENT_FETCHER_H_

#include <map>
#include <string>

#include "transfer/segment_fetcher.h"

namespace transfer {

class SoupSegmentFetcher final : public SegmentFetcher {
 public:
  // Request headers by name, written out in this (byte-wise ascending) order.
  using HeaderSet = std::map<std::string, std::string>;

  // Sent as Referer, and instead of the default User-Agent, when not empty.
  SoupSegmentFetcher(std::string referer, std::string userAgent);

  // On failure the result's code is KVMulHttpDownloader::kErrorProbe with a GError code or the
  // HTTP status as detail.
  ProbeResult probe(const std::string& url, Cancellation& cancel) override;
  bool checkUrl(const std::string& url, int32_t& errorCode, int32_t& errorDetail) override;
  RangeResult fetchRange(const RangeJob& job, Cancellation& cancel) override;

  // Content-Type and User-Agent defaults where absent (a set userAgent always wins), Referer when
  // referer is set.
  static void buildHeaders(HeaderSet& headers,
                           const std::string& referer,
                           const std::string& userAgent);

  // A shorter low-speed limit for tests.
  void setLowSpeedLimitForTesting(unsigned seconds) { lowSpeedSeconds_ = seconds; }

 private:
  const std::string referer_;
  const std::string userAgent_;
  unsigned lowSpeedSeconds_ = 30;
};

}  // namespace transfer

#endif  // TRANSFER_SOUP_SEGMENT_FETCHER_H_
