// Started programs see the user's own value of what this program changed for itself.
#include "system/child_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/file_util.h"
#include "support/temp_dir.h"
#include "system/process.h"

namespace {

int countEntries(const std::vector<std::string>& entries, const std::string& prefix) {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const std::string& e) {
    return e.rfind(prefix, 0) == 0;
  }));
}

// Each case is its own test process under CTest, so the records start empty.
TEST(ChildEnvironmentTest, AStartedProgramGetsTheUsersValueBack) {
  ::setenv("LANGUAGE", "de:en", 1);
  utility::process::keepForChildren("LANGUAGE");
  ::setenv("LANGUAGE", "zh_CN", 1);
  utility::process::keepForChildren("LANGUAGE");  // a second record keeps the user's value
  const std::vector<std::string> entries = utility::process::childEnvironment();
  EXPECT_EQ(countEntries(entries, "LANGUAGE="), 1);
  EXPECT_EQ(countEntries(entries, "LANGUAGE=de:en"), 1);
  EXPECT_STREQ(std::getenv("LANGUAGE"), "zh_CN");  // this process keeps its own

  testing_support::TempDir temp;
  const std::string out = temp.file("language.txt");
  utility::process::ProcessHandle child = utility::process::create(
      "/bin/sh", "-c 'printf %s \"${LANGUAGE-unset}\" > \"$0\"' '" + out + "'", false);
  ASSERT_TRUE(child.valid());
  int exitCode = -1;
  ASSERT_EQ(child.wait(10000, exitCode), utility::process::ProcessHandle::WaitResult::kExited);
  EXPECT_EQ(testing_support::readFile(out), "de:en");
}

TEST(ChildEnvironmentTest, AVariableTheUserDidNotSetStaysUnset) {
  ::unsetenv("LANGUAGE");
  utility::process::keepForChildren("LANGUAGE");
  ::setenv("LANGUAGE", "en", 1);
  EXPECT_EQ(countEntries(utility::process::childEnvironment(), "LANGUAGE="), 0);
  const auto kept = utility::process::variablesForChildren();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].second.has_value());
}

}  // namespace
