// The console's progress texts: sizes, the bar fitted to a terminal's width, speed and time left.
#include "app/console_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/console_download_rate.h"

namespace {

using console_progress::barLine;
using console_progress::displayWidth;

constexpr char kChineseLabel[] = "正在下载模拟器 ...";  // 18 cells

TEST(ConsoleProgressTest, SizesFollowTheWindowsLabel) {
  const struct {
    int received;
    int total;
    const char* text;
  } cases[] = {
      {1023, 50 << 20, "B / 50M"},
      {1024, 50 << 20, "1KB / 50M"},
      {12 << 20, 512 << 20, "12M / 512M"},
      {300 << 10, 700 << 10, "300KB / 700KB"},
      {500, 900, "B / 900B"},
      {0, 512 << 20, ""},
      {5, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_progress::sizeText(c.received, c.total), c.text) << c.received;
  EXPECT_EQ(console_progress::shownDownloadPercent(0), 3);
  EXPECT_EQ(console_progress::shownDownloadPercent(1), 3);
  EXPECT_EQ(console_progress::shownDownloadPercent(42), 42);
}

TEST(ConsoleProgressTest, WidthCountsCellsAndCutsBetweenCharacters) {
  EXPECT_EQ(displayWidth("abc"), 3);
  EXPECT_EQ(displayWidth(kChineseLabel), 18);
  EXPECT_EQ(displayWidth("e\xcc\x81"), 1);  // e and a combining accent
  const struct {
    const char* text;
    int cells;
    const char* cut;
  } cases[] = {
      {"正在下载", 5, "正在"},  // the third character would take cells 5 and 6
      {"正在下载", 8, "正在下载"},    {"ab正", 3, "ab"},
      {"e\xcc\x81x", 1, "e\xcc\x81"}, {"abc", 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_progress::cutToWidth(c.text, c.cells), c.cut) << c.text << " " << c.cells;
}

TEST(ConsoleProgressTest, TheBarLineFitsTheTerminalAndKeepsThePercent) {
  // Without a limit: the full bar.
  EXPECT_EQ(barLine("L", 50, "1M / 2M", 0), "L [###############...............]  50%  1M / 2M");
  EXPECT_EQ(barLine("L", 130, "", 0), "L [##############################] 100%");

  const std::string detail = "12M / 48M  1.2 MB/s, 00:35 left";  // 31 cells
  const struct {
    int columns;
    const char* line;
  } cases[] = {
      // Room to spare: nothing changes.
      {120,
       "正在下载模拟器 ... [#######.......................]  25%  12M / 48M  1.2 MB/s, "
       "00:35 left"},
      // The bar shrinks first, to no less than 10 cells.
      {74, "正在下载模拟器 ... [###...........]  25%  12M / 48M  1.2 MB/s, 00:35 left"},
      // Then the label is cut, never within a wide character, then dropped.
      {60, "正在下载 [##........]  25%  12M / 48M  1.2 MB/s, 00:35 left"},
      {57, "正在 [##........]  25%  12M / 48M  1.2 MB/s, 00:35 left"},
      {51, "[##........]  25%  12M / 48M  1.2 MB/s, 00:35 left"},
      // Then the detail, its speed as a whole first, then the bar; the percent stays.
      {40, "[##........]  25%  12M / 48M"},
      {25, "[##........]  25%  12M /"},
      {18, "[##........]  25%"},
      {12, "[#...]  25%"},
      {5, " 25%"},
  };
  for (const auto& c : cases) {
    const std::string line = barLine(kChineseLabel, 25, detail, c.columns);
    EXPECT_EQ(line, c.line) << c.columns;
    EXPECT_LT(displayWidth(line), c.columns) << c.columns;
  }
}

TEST(ConsoleProgressTest, SpeedAndTimeLeft) {
  using console_progress::rateText;
  EXPECT_EQ(console_progress::speedText(870400), "850 KB/s");
  EXPECT_EQ(console_progress::speedText(1.25 * 1048576), "1.2 MB/s");
  EXPECT_EQ(console_progress::timeLeftText(35), "00:35");
  EXPECT_EQ(console_progress::timeLeftText(3599), "59:59");
  EXPECT_EQ(console_progress::timeLeftText(3600 + 62), "1:01:02");
  const struct {
    std::optional<double> speed;
    int64_t remaining;
    const char* text;
  } cases[] = {
      {std::nullopt, 1000, ""},
      {1048576.0, 35 * 1048576LL, "1.0 MB/s, 00:35 left"},
      {1048576.0, 1, "1.0 MB/s, 00:01 left"},  // a started second counts
      {0.0, 1000, "0 KB/s"},
      {1024.0, 0, "1 KB/s"},
      {1.0, 100LL * 3600, "0 KB/s"},  // a hundred hours says nothing
  };
  for (const auto& c : cases)
    EXPECT_EQ(rateText(c.speed, c.remaining), c.text) << c.remaining;
}

TEST(ConsoleProgressTest, TheRateIsMeasuredOverTheLastSeconds) {
  using std::chrono::milliseconds;
  const DownloadRate::Clock::time_point start{};
  DownloadRate rate;
  rate.add(start, 0);
  rate.add(start + milliseconds(500), 500000);
  EXPECT_FALSE(rate.bytesPerSecond()) << "half a second is no measurement";
  rate.add(start + milliseconds(1000), 1000000);
  ASSERT_TRUE(rate.bytesPerSecond());
  EXPECT_DOUBLE_EQ(*rate.bytesPerSecond(), 1000000.0);

  // Ten seconds on, only the last few count: it slowed to 100 KB a second.
  for (int second = 2; second <= 10; ++second)
    rate.add(start + milliseconds(second * 1000), 1000000 + (second - 1) * 100000);
  EXPECT_DOUBLE_EQ(*rate.bytesPerSecond(), 100000.0);

  // Reports far apart still give a speed.
  rate.add(start + milliseconds(30000), 1900000 + 2000000);
  EXPECT_DOUBLE_EQ(*rate.bytesPerSecond(), 100000.0);

  // A download that starts over is measured afresh.
  rate.add(start + milliseconds(31000), 10);
  EXPECT_FALSE(rate.bytesPerSecond());
}

}  // namespace
