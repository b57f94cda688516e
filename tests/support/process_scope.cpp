// Linked into every test program: a test process and what it starts see (and may stop) only
// the test's own processes and their descendants, so tests pass while other installers and
// emulators of the same user run on the machine (system/process_list.cpp reads the variable).
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

const bool kScoped = [] {
  ::setenv("KV_TEST_PROCESS_SCOPE", std::to_string(::getpid()).c_str(), 0);
  return true;
}();

}  // namespace
