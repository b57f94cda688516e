// One log line under construction, on the calling thread, in a fixed buffer.
#ifndef LOG_LOG_STREAM_H_
#define LOG_LOG_STREAM_H_

#include <cstddef>
#include <string_view>

namespace common {

// The moment and thread a line is stamped with.
struct LogStamp {
  int month = 1;  // 1..12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  long thread = 0;

  static LogStamp now();
};

class LogStream {
 public:
  static constexpr size_t kCapacity = 10240;

  // Builds "MM-DD\tHH:MM:SS.mmm\tTTTT\tfunction\t(line):message\r\n". A message that does not
  // fit is cut at a UTF-8 character boundary so the line, CR LF included, stays within
  // kCapacity bytes. Returns false only when not even the header fits (an absurd function
  // name); the stream is then empty.
  bool format(const LogStamp& stamp, const char* function, int line, std::string_view message);

  std::string_view view() const { return std::string_view(buffer_, size_); }

 private:
  char buffer_[kCapacity];
  size_t size_ = 0;
};

// The longest prefix of `text` of at most `limit` bytes that ends on a character boundary.
size_t utf8PrefixLength(std::string_view text, size_t limit);

}  // namespace common

#endif  // LOG_LOG_STREAM_H_
