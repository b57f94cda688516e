#include "log/log_stream.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace common {

LogStamp LogStamp::now() {
  LogStamp stamp;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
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
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  // Step back over continuation bytes so the cut never splits a character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

bool LogStream::format(const LogStamp& stamp,
                       const char* function,
                       int line,
                       std::string_view message) {
  size_ = 0;
  int header = snprintf(buffer_, kCapacity, "%02d-%02d\t%02d:%02d:%02d.%03d\t%04ld\t%s\t(%d):",
                        stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second,
                        stamp.millisecond, stamp.thread, function ? function : "", line);
  if (header < 0 || static_cast<size_t>(header) + 2 > kCapacity) return false;
  size_t used = static_cast<size_t>(header);
  size_t room = kCapacity - used - 2;
  size_t take = utf8PrefixLength(message, room);
  memcpy(buffer_ + used, message.data(), take);
  used += take;
  buffer_[used++] = '\r';
  buffer_[used++] = '\n';
  size_ = used;
  return true;
}

}  // namespace common
