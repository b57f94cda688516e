// The console's options and its progress texts.
#include "app/console_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console_progress.h"

namespace {

TEST(ConsoleOptionsTest, OptionsAreTakenOutAndTheRestIsTheLaunchCommandLine) {
  ConsoleOptions options;
  std::string error;
  ASSERT_TRUE(parseConsoleOptions(
      {"apkurl=http://x/a.apk|name=A b", "--unattended", "--path", "/data/games", "--retries=3",
       "--accept-license", "--kill-running", "--click-id", "c1", "--", "--not-an-option"},
      options, error))
      << error;
  EXPECT_TRUE(options.unattended);
  EXPECT_TRUE(options.acceptLicense);
  EXPECT_TRUE(options.killRunning);
  EXPECT_TRUE(options.hasPath);
  EXPECT_EQ(options.path, "/data/games");
  EXPECT_EQ(options.retries, 3);
  EXPECT_EQ(options.clickId, "c1");
  EXPECT_EQ(options.launchCommandLine, "apkurl=http://x/a.apk|name=A b --not-an-option");
}

TEST(ConsoleOptionsTest, BadOptionsAreRefusedWithAReason) {
  const std::vector<std::vector<std::string>> cases = {
      {"--frobnicate"}, {"--path"},        {"--path="},    {"--retries", "x"},
      {"--retries=-1"}, {"--retries=101"}, {"--help=yes"}, {"--click-id"},
  };
  for (const auto& args : cases) {
    ConsoleOptions options;
    std::string error;
    EXPECT_FALSE(parseConsoleOptions(args, options, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(ConsoleProgressTest, SizesFollowTheWindowsLabel) {
  const struct {
    int received;
    int total;
    const char* text;
  } cases[] = {
      {1023, 50 << 20, "B / 50M"},
      {1024, 50 << 20, "1KB / 50M"},
      {12 << 20, 512 << 20, "12M / 512M"},
      {0, 512 << 20, ""},
      {5, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_progress::sizeText(c.received, c.total), c.text) << c.received;
  EXPECT_EQ(console_progress::shownDownloadPercent(0), 3);
  EXPECT_EQ(console_progress::shownDownloadPercent(1), 3);
  EXPECT_EQ(console_progress::shownDownloadPercent(42), 42);
  EXPECT_EQ(console_progress::barLine("L", 50, "1M / 2M", 10), "L [#####.....]  50%  1M / 2M");
  EXPECT_EQ(console_progress::barLine("L", 130, "", 4), "L [####] 100%");
}

}  // namespace
