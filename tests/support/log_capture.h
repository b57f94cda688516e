// Collects what the code under test logs, for as long as the object lives. One at a time: it
// installs the process-wide log hook and removes it again.
#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.h"

namespace testing_support {

class LogCapture {
 public:
  struct Line {
    std::string function;
    std::string message;
  };

  LogCapture() {
    std::lock_guard<std::mutex> lock(mutex());
    lines_().clear();
    common::setLogHook(&capture);
  }
  ~LogCapture() { common::setLogHook(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> lock(mutex());
    return lines_();
  }
  // Every line as "function: message\n".
  std::string text() const {
    std::string all;
    for (const Line& line : lines()) all += line.function + ": " + line.message + "\n";
    return all;
  }
  bool contains(const std::string& function, const std::string& message) const {
    std::vector<Line> all = lines();
    return std::any_of(all.begin(), all.end(), [&](const Line& line) {
      return line.function == function && line.message == message;
    });
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex());
    lines_().clear();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<Line>& lines_() {
    static std::vector<Line> all;
    return all;
  }
  static void capture(const char* function, int, const char* message) {
    std::lock_guard<std::mutex> lock(mutex());
    lines_().push_back({function, message});
  }
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_
