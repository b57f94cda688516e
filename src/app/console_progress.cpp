/*
 * Formats the console's progress: sizes, speed, time left, and a one-line bar fitted to the
 * terminal's width. Widths are counted in terminal cells from the text's UTF-8 characters, so wide
 * characters count two. barLine shrinks its parts in a fixed order until the line leaves the last
 * column free, and assemble joins what is left.
 */
#include "app/console_progress.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/console_text.h"
#include "flow/progress_text.h"

namespace console_progress {
namespace {

constexpr int kKiB = 1024;
constexpr int kMiB = 1024 * 1024;
constexpr int kFullBarCells = 30;
constexpr int kShortBarCells = 10;
// 100 hours in seconds; an estimate this long or longer is not shown.
constexpr int64_t kLongestTimeLeft = 100 * 3600;
constexpr char kDetailSeparator[] = "  ";

// Combining and other zero-width characters take no cell, and East Asian wide characters take two.
int charCells(gunichar c) {
  if (g_unichar_iszerowidth(c))
    return 0;
  return g_unichar_iswide(c) ? 2 : 1;
}

std::string percentText(int percent) {
  char number[8];
  // Always at least four cells, so 7 becomes "  7%" and the text after it does not shift as the
  // number grows.
  std::snprintf(number, sizeof(number), "%3d%%", percent);
  return number;
}

std::string assemble(const std::string& label,
                     int barCells,
                     int filled,
                     const std::string& percent,
                     const std::string& detail) {
  std::string line = label;
  if (barCells > 0) {
    if (!line.empty())
      line += ' ';
    line += "[" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(barCells - filled), '.') + "] ";
  } else if (!line.empty()) {
    line += ' ';
  }
  line += percent;
  if (!detail.empty())
    line += "  " + detail;
  return line;
}

}  // namespace

std::string sizeText(int received, int total) {
  // Empty until both counts are known and something has arrived.
  if (received == 0 || total == 0)
    return {};
  std::string totalText = progress_text::totalText(total);
  // Small totals get their own units: 512 stays "512B" and 1536 is rounded to "2KB"; from 1 MiB
  // up, progress_text's text is kept.
  if (total < kKiB)
    totalText = std::to_string(total) + "B";
  else if (total < kMiB)
    totalText = std::to_string(static_cast<int>(std::lround(total / double{kKiB}))) + "KB";
  return progress_text::receivedText(received) + " / " + totalText;
}

int displayWidth(const std::string& text) {
  // Text that is not valid UTF-8 is counted as one cell per byte.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return static_cast<int>(text.size());
  int cells = 0;
  for (const char* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p))
    cells += charCells(g_utf8_get_char(p));
  return cells;
}

std::string cutToWidth(const std::string& text, int cells) {
  if (cells <= 0)
    return {};
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return text.substr(0, static_cast<std::size_t>(cells));
  int used = 0;
  const char* p = text.c_str();
  // Stops before the character that would go past `cells`, so a wide character that fits only
  // halfway is dropped: "中文" cut to 3 cells keeps "中".
  for (; *p != '\0'; p = g_utf8_next_char(p)) {
    used += charCells(g_utf8_get_char(p));
    if (used > cells)
      break;
  }
  return text.substr(0, static_cast<std::size_t>(p - text.c_str()));
}

std::string barLine(const std::string& label, int percent, const std::string& detail, int columns) {
  percent = std::clamp(percent, 0, 100);
  const std::string shownPercent = percentText(percent);
  std::string shownLabel = label;
  std::string shownDetail = detail;
  // Shrinks in order: the bar down to 10 cells, then the label, then whole detail parts, then the
  // detail's last cells, then the bar to nothing. Each step runs only while the line is still too
  // long, and columns of 0 or less keep everything. For example, 40 columns with an 11-cell label
  // and a 20-cell detail need 12+33+4+22 = 71 cells against 39, so the bar drops to 10 (51 cells)
  // and the remaining 12-cell excess removes the label entirely.
  int bar = kFullBarCells;
  // Cells beyond the room; one cell stays free, since a line that reaches the last column wraps
  // on some terminals.
  const auto excess = [&]() {
    const int labelCells = shownLabel.empty() ? 0 : displayWidth(shownLabel) + 1;
    // A bar takes its own cells plus "[" and "] ", a label one blank after it, and a detail the
    // two blanks before it.
    const int barCells = bar > 0 ? bar + 3 : 0;
    const int detailCells = shownDetail.empty() ? 0 : displayWidth(shownDetail) + 2;
    return labelCells + barCells + displayWidth(shownPercent) + detailCells - (columns - 1);
  };
  if (columns > 0 && excess() > 0)
    bar = std::max(kShortBarCells, bar - excess());
  if (columns > 0 && excess() > 0)
    shownLabel = cutToWidth(shownLabel, displayWidth(shownLabel) - excess());
  // The detail loses whole parts from its end first ("12M / 48M" stays without a half speed).
  while (columns > 0 && excess() > 0) {
    const std::size_t end = shownDetail.rfind(kDetailSeparator);
    if (end == std::string::npos)
      break;
    shownDetail.resize(end);
  }
  if (columns > 0 && excess() > 0)
    shownDetail = cutToWidth(shownDetail, displayWidth(shownDetail) - excess());
  if (columns > 0 && excess() > 0)
    bar = std::max(0, bar - excess());
  // With a 30-cell bar, 45% fills 45*30/100 = 13 cells.
  return assemble(shownLabel, bar, percent * bar / 100, shownPercent, shownDetail);
}

std::string speedText(double bytesPerSecond) {
  char text[32];
  // Below 1 MiB/s the speed is shown in whole KB/s (524288 gives "512 KB/s"); above that, in MB/s
  // with one decimal.
  if (bytesPerSecond < kMiB)
    std::snprintf(text, sizeof(text), "%.0f KB/s", bytesPerSecond / kKiB);
  else
    std::snprintf(text, sizeof(text), "%.1f MB/s", bytesPerSecond / kMiB);
  return text;
}

std::string timeLeftText(int64_t seconds) {
  // A negative count shows as 00:00; from one hour on, hours are added without a bound, so 3725
  // gives "1:02:05".
  seconds = std::max<int64_t>(seconds, 0);
  char text[32];
  if (seconds < 3600)
    std::snprintf(text, sizeof(text), "%02d:%02d", static_cast<int>(seconds / 60),
                  static_cast<int>(seconds % 60));
  else
    std::snprintf(text, sizeof(text), "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

std::string rateText(std::optional<double> bytesPerSecond, int64_t remainingBytes) {
  if (!bytesPerSecond)
    return {};
  const std::string speed = speedText(*bytesPerSecond);
  // When the speed is not positive or nothing is left to fetch, the speed stands alone.
  if (*bytesPerSecond <= 0 || remainingBytes <= 0)
    return speed;
  // Rounded up, so 10 MiB left at 4 MiB/s gives 3 seconds: "4.0 MB/s, 00:03 left".
  const double seconds = std::ceil(static_cast<double>(remainingBytes) / *bytesPerSecond);
  if (seconds >= static_cast<double>(kLongestTimeLeft))
    return speed;
  return console_text::format(_("%s, %s left"), speed.c_str(),
                              timeLeftText(static_cast<int64_t>(seconds)).c_str());
}

int shownDownloadPercent(int percent) {
  return progress_text::shownDownloadPercent(percent);
}

}  // namespace console_progress
