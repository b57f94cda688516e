// The libsoup half of a segmented download (KVMulHttpDownloader): a HEAD probe with a
// "bytes=0-0" fallback, and one range per transfer read through a 32 KiB buffer into its part,
// held to the same low-speed limit as the libsoup HTTP client. Connecting may take 8 s, every
// later wait 60 s. Each call makes its own session (sessions belong to one thread).
//
// Threads: see segment_fetcher.h.
#ifndef TRANSFER_SOUP_SEGMENT_FETCHER_H_
#define TRANSFER_SOUP_SEGMENT_FETCHER_H_

#include <cstdint>
#include <map>
#include <string>

#include "transfer/segment_fetcher.h"
#include "transfer/stack_profile.h"

namespace transfer {

class SoupSegmentFetcher final : public SegmentFetcher {
 public:
  // Request headers by name, written out in this (byte-wise ascending) order.
  using HeaderSet = std::map<std::string, std::string>;

  // The downloader's error codes this half reports; the detail is the GError code of the failed
  // libsoup call unless noted.
  struct Codes {
    int32_t probe = 0;        // the size probe failed (GError code or HTTP status)
    int32_t session = 0;      // no session could be made
    int32_t crackUrl = 0;     // the URL (GUriError code)
    int32_t connect = 0;      // name resolution, connection, or its timeout
    int32_t openRequest = 0;  // the request could not be made
    int32_t sendRequest = 0;  // TLS, sending, timeout
    int32_t query = 0;        // the response could not be read as HTTP
    int32_t httpStatus = 0;   // HTTP status: outside 200..299 or not the range asked for
    int32_t openPart = 0;     // errno: the existing part cannot be opened for appending
    int32_t readBody = 0;     // reading the body failed, or it was shorter or longer than asked
    int32_t writePart = 0;    // errno: a block could not be written whole into the part
    int32_t createPart = 0;   // errno: the part cannot be created
  };

  // `profile` names the log lines; referer is sent as Referer, and userAgent instead of the
  // default User-Agent, when not empty. The profile must outlive the fetcher.
  SoupSegmentFetcher(const StackProfile& profile,
                     const Codes& codes,
                     std::string referer,
                     std::string userAgent);

  // On failure the result's code is codes.probe with a GError code or the HTTP status as detail.
  ProbeResult probe(const std::string& url, Cancellation& cancel) override;
  bool checkUrl(const std::string& url, DownloadFailure& failure) override;
  RangeResult fetchRange(const RangeJob& job, Cancellation& cancel) override;

  // Content-Type and User-Agent defaults where absent (a set userAgent always wins), Referer when
  // referer is set.
  static void buildHeaders(HeaderSet& headers,
                           const std::string& referer,
                           const std::string& userAgent);

  // A shorter low-speed limit for tests.
  void setLowSpeedLimitForTesting(unsigned seconds) { lowSpeedSeconds_ = seconds; }

 private:
  const StackProfile& profile_;
  const Codes codes_;
  const std::string referer_;
  const std::string userAgent_;
  unsigned lowSpeedSeconds_ = 30;
};

}  // namespace transfer

#endif  // TRANSFER_SOUP_SEGMENT_FETCHER_H_
