// Whole-file reads and writes for test fixtures.
#ifndef TESTS_SUPPORT_FILE_UTIL_H_
#define TESTS_SUPPORT_FILE_UTIL_H_

#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_FILE_UTIL_H_
