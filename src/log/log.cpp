#include "log/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "log/log_stream.h"
#include "log/log_writer.h"

namespace common {
namespace {

// Room for the formatted message before the line is assembled; the line buffer cuts it further.
constexpr size_t kMessageBytes = LogStream::kCapacity;

std::atomic<LogHook> g_hook{nullptr};
// The process-wide writer is created once and deliberately never destroyed: lines may be
// logged from static destructors and detached threads until the very end of the process.
std::atomic<LogWriter*> g_writer{nullptr};
std::mutex g_initMutex;

}  // namespace

void setLogHook(LogHook hook) {
  g_hook.store(hook, std::memory_order_release);
}

LogHook logHook() {
  return g_hook.load(std::memory_order_acquire);
}

void defaultLogHook(const char* function, int line, const char* message) {
  LogWriter* writer = g_writer.load(std::memory_order_acquire);
  if (!writer)
    return;
  LogStream stream;
  if (stream.format(LogStamp::now(), function, line, message))
    writer->append(stream.view());
}

void vwriteLog(const char* function, int line, const char* format, va_list args) {
  LogHook hook = logHook();
  if (!hook)
    return;
  // Four spare bytes let the cut see the character that straddles the limit.
  char message[kMessageBytes + 4];
  int n = vsnprintf(message, sizeof message, format, args);
  if (n < 0) {
    message[0] = '\0';
  } else if (static_cast<size_t>(n) > kMessageBytes) {
    message[utf8PrefixLength(std::string_view(message, kMessageBytes + 3), kMessageBytes)] = '\0';
  }
  hook(function, line, message);
}

void writeLog(const char* function, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vwriteLog(function, line, format, args);
  va_end(args);
}

bool initLog(const std::string& path) {
  if (path.empty())
    return false;
  std::lock_guard<std::mutex> lock(g_initMutex);
  if (g_writer.load(std::memory_order_acquire))
    return false;
  g_writer.store(new LogWriter(path), std::memory_order_release);
  return true;
}

bool flushLog(std::chrono::milliseconds bound) {
  LogWriter* writer = g_writer.load(std::memory_order_acquire);
  return !writer || writer->flush(bound);
}

}  // namespace common
