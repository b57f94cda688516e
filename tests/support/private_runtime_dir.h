// A private runtime folder for a test: XDG_RUNTIME_DIR points at a fresh 0700 folder for the
// object's lifetime, so the test's instance names and channels never meet an installer of the
// same user, nor another test.
#ifndef TESTS_SUPPORT_PRIVATE_RUNTIME_DIR_H_
#define TESTS_SUPPORT_PRIVATE_RUNTIME_DIR_H_

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace testing_support {

class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir() {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
      saved_ = old;
    ::chmod(temp_.path().c_str(), 0700);
    use();
  }
  ~PrivateRuntimeDir() {
    if (saved_)
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
  PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

  // Points XDG_RUNTIME_DIR at this folder again (after a test changed it).
  void use() const { ::setenv("XDG_RUNTIME_DIR", temp_.path().c_str(), 1); }
  const std::string& path() const { return temp_.path(); }
  std::string file(const std::string& name) const { return temp_.file(name); }

 private:
  TempDir temp_;
  std::optional<std::string> saved_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_PRIVATE_RUNTIME_DIR_H_
