#include "log/log_stream.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace common {

LogStamp LogStamp::now() {
  LogStamp stamp;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // localtime_r takes a process-wide lock; a thread logs many lines within one second.
  thread_local time_t cachedSecond = -1;
  thread_local tm local{};
  if (ts.tv_sec != cachedSecond) {
    localtime_r(&ts.tv_sec, &local);
    cachedSecond = ts.tv_sec;
  }
  stamp.month = local.tm_mon + 1;
  stamp.day = local.tm_mday;
  stamp.hour = local.tm_hour;
  stamp.minute = local.tm_min;
  stamp.second = local.tm_sec;
  stamp.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  // The kernel's thread id: it is what debuggers, /proc and the other processes' logs show.
  thread_local const long tid = static_cast<long>(syscall(SYS_gettid));
  stamp.thread = tid;
  return stamp;
}

size_t utf8PrefixLength(std::string_view text, size_t limit) {
  if (text.size() <= limit)
    return text.size();
  size_t cut = limit;
  // Step back over continuation bytes so the cut never splits a character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return cut;
}

namespace {

// Writes `value` with at least `width` digits, zero-padded; returns the end.
char* putDecimal(char* out, long value, int width) {
  char digits[24];
  int n = 0;
  unsigned long v =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0)
    *out++ = '-';
  for (int pad = n; pad < width; ++pad)
    *out++ = '0';
  while (n > 0)
    *out++ = digits[--n];
  return out;
}

}  // namespace

// The header is "%02d-%02d\t%02d:%02d:%02d.%03d\t%04d\t%s\t(%d):", written by hand: this runs on
// every caller's thread for every line, and printf costs several times as much.
bool LogStream::format(const LogStamp& stamp,
                       const char* function,
                       int line,
                       std::string_view message) {
  size_ = 0;
  std::string_view name = function ? function : "";
  // Fixed fields need at most 5+1+12+1+21+1+1+1+11+2 bytes; CR LF follows the message.
  if (name.size() + 64 > kCapacity)
    return false;
  char* out = buffer_;
  out = putDecimal(out, stamp.month, 2);
  *out++ = '-';
  out = putDecimal(out, stamp.day, 2);
  *out++ = '\t';
  out = putDecimal(out, stamp.hour, 2);
  *out++ = ':';
  out = putDecimal(out, stamp.minute, 2);
  *out++ = ':';
  out = putDecimal(out, stamp.second, 2);
  *out++ = '.';
  out = putDecimal(out, stamp.millisecond, 3);
  *out++ = '\t';
  out = putDecimal(out, stamp.thread, 4);
  *out++ = '\t';
  memcpy(out, name.data(), name.size());
  out += name.size();
  *out++ = '\t';
  *out++ = '(';
  out = putDecimal(out, line, 1);
  *out++ = ')';
  *out++ = ':';
  size_t used = static_cast<size_t>(out - buffer_);
  size_t take = utf8PrefixLength(message, kCapacity - used - 2);
  memcpy(buffer_ + used, message.data(), take);
  used += take;
  buffer_[used++] = '\r';
  buffer_[used++] = '\n';
  size_ = used;
  return true;
}

}  // namespace common
