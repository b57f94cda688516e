// Test data for transfers.
#ifndef TESTS_SUPPORT_TEST_BYTES_H_
#define TESTS_SUPPORT_TEST_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

// `size` bytes that differ from offset to offset (xorshift), so a part written at the wrong place,
// a shifted or a repeated copy never matches; the same seed gives the same bytes.
inline std::string patternBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  if (x == 0)  // xorshift stays at 0
    x = 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TEST_BYTES_H_
