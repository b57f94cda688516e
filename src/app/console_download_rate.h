// DownloadRate: the speed of a download from its received-byte counts over the last few
// seconds, for the console's "1.2 MB/s, 00:35 left".
//
// Threads: a plain value; the console's UI thread feeds and reads it.
#ifndef APP_CONSOLE_DOWNLOAD_RATE_H_
#define APP_CONSOLE_DOWNLOAD_RATE_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

class DownloadRate {
 public:
  using Clock = std::chrono::steady_clock;
  // The speed is measured over about this long.
  static constexpr Clock::duration kWindow = std::chrono::seconds(5);
  // No speed before the counts span this long.
  static constexpr Clock::duration kFirstMeasurement = std::chrono::seconds(1);

  // `received` bytes so far at `now`. A count lower than the last one (the download started
  // over) forgets what came before.
  void add(Clock::time_point now, int64_t received);
  // Bytes per second; none until the counts span kFirstMeasurement.
  std::optional<double> bytesPerSecond() const;
  void reset() { samples_.clear(); }

 private:
  struct Sample {
    Clock::time_point at;
    int64_t received;
  };
  std::deque<Sample> samples_;
};

#endif  // APP_CONSOLE_DOWNLOAD_RATE_H_
