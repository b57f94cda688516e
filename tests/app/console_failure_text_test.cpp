// The failures the console names come from the layers that have them: a text that is not marked
// where it is written never reaches the catalogue and would stay English in a Chinese run.
#include "app/console_failure_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/console_language.h"
#include "gamepkg/game_package_worker.h"
#include "support/private_runtime_dir.h"

namespace {

using console_language::Language;
using transfer::FailureCause;
using transfer::FailureKind;

bool hasNonAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80)
      return true;
  }
  return false;
}

std::vector<FailureCause> everyCause() {
  std::vector<FailureCause> causes;
  for (int kind = 0; kind <= static_cast<int>(FailureKind::kNoHttpLibrary); ++kind)
    causes.push_back({static_cast<FailureKind>(kind), 404, 0, 0});
  // The answer that is not the range asked for has its own sentence.
  causes.push_back({FailureKind::kHttpStatus, 200, 0, 0});
  return causes;
}

constexpr const char* kGameReasons[] = {
    gamepkg::kGameNameRefused,      gamepkg::kGameDownloadFailed,   gamepkg::kGamePackageTooSmall,
    gamepkg::kGamePackageNotPlaced, gamepkg::kGameInstallerClosing, gamepkg::kGameConsoleToolFailed,
};

class ConsoleFailureTextTest : public testing::Test {
 protected:
  ~ConsoleFailureTextTest() override { ::unsetenv("LANGUAGE"); }

  const testing_support::PrivateRuntimeDir runtime_;
};

TEST_F(ConsoleFailureTextTest, EveryFailureReadsInChinese) {
  ASSERT_TRUE(console_language::activate(Language::kChinese));
  for (const FailureCause& cause : everyCause()) {
    const std::string shown = console_failure_text::downloadFailure(cause);
    EXPECT_TRUE(hasNonAscii(shown)) << transfer::failureKindName(cause.kind) << ": " << shown;
    if (cause.kind == FailureKind::kHttpStatus) {
      EXPECT_NE(shown.find(std::to_string(cause.httpStatus)), std::string::npos) << shown;
    }
  }
  for (const char* reason : kGameReasons)
    EXPECT_TRUE(hasNonAscii(console_failure_text::gamePackageFailure(reason))) << reason;
  // A reason the catalogue does not hold, and the empty one (the catalogue files its header
  // under it), pass unchanged.
  EXPECT_EQ(console_failure_text::gamePackageFailure("disk on fire"), "disk on fire");
  EXPECT_EQ(console_failure_text::gamePackageFailure(""), "");
}

TEST_F(ConsoleFailureTextTest, TheEnglishRunSaysWhatLogsAndToolsSay) {
  ASSERT_TRUE(console_language::activate(Language::kEnglish));
  for (const FailureCause& cause : everyCause()) {
    EXPECT_EQ(console_failure_text::downloadFailure(cause), transfer::describeFailure(cause))
        << transfer::failureKindName(cause.kind);
  }
  for (const char* reason : kGameReasons)
    EXPECT_EQ(console_failure_text::gamePackageFailure(reason), reason);
}

}  // namespace
