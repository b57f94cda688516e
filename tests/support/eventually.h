// Polls a condition that another thread or process makes true, for tests that cannot run a loop
// to wait on (files written by a child, counters of a worker).
#ifndef TESTS_SUPPORT_EVENTUALLY_H_
#define TESTS_SUPPORT_EVENTUALLY_H_

#include <chrono>
#include <thread>

namespace testing_support {

// Polls `done` for at most `bound`; its last answer.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_EVENTUALLY_H_
