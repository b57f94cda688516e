// The diagnostic log: one text file written by a background thread, fed from any thread.
//
// Call sites use KV_LOG(format, ...), which passes the enclosing qualified function name
// ("Class::operation", namespaces included) and the source line. Formats are printf formats
// over UTF-8 text; `%s` takes a `const char*` in UTF-8.
#ifndef LOG_LOG_H_
#define LOG_LOG_H_

#include <chrono>
#include <cstdarg>
#include <string>
#include <string_view>

namespace common {

// Receives every formatted message: (qualified function name, source line, message in UTF-8).
// It runs on the thread that logged and must be safe to call from any thread.
using LogHook = void (*)(const char* function, int line, const char* message);

// Installs the hook; null turns logging off (the state before start-up installs it).
void setLogHook(LogHook hook);
LogHook logHook();

// The hook start-up installs: builds the line on the calling thread and queues it on the
// process-wide writer (dropped when no writer exists yet).
void defaultLogHook(const char* function, int line, const char* message);

// The one logging entry. Never blocks on disk I/O; a message longer than the line buffer is
// cut at a character boundary, never dropped for its length.
void writeLog(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void vwriteLog(const char* function, int line, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Starts the process-wide writer on `path`. Does nothing (and returns false) when the path is
// empty or a writer already exists. The writer lives until the process ends.
bool initLog(const std::string& path);

// Waits (at most `bound`) until every line queued before the call is on disk. Lets a program
// that is about to exit keep its last lines; returns false when the bound ran out.
bool flushLog(std::chrono::milliseconds bound);

// "void utility::RegKey::RegRead(const char*, std::string&)" -> "utility::RegKey::RegRead".
// Lambdas name the function they are written in; template arguments are left out.
std::string qualifiedFunctionName(std::string_view prettyFunction);

}  // namespace common

#define KV_LOG(...)                                                      \
  do {                                                                   \
    static const std::string kv_log_function_ =                          \
        ::common::qualifiedFunctionName(__PRETTY_FUNCTION__);            \
    ::common::writeLog(kv_log_function_.c_str(), __LINE__, __VA_ARGS__); \
  } while (0)

// For the few places whose log name differs from the function that writes the line.
#define KV_LOG_AS(name, ...) ::common::writeLog(name, __LINE__, __VA_ARGS__)

#endif  // LOG_LOG_H_
