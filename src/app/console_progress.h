// Texts of the console's progress display. The sizes follow the window's download label:
// "12M / 512M", with the unit "B" alone (no number) below 1024 bytes received; a total under
// 1 MiB shows in KB. The bar line fits a terminal's width, measured in cells: a wide (CJK)
// character takes two.
#ifndef APP_CONSOLE_PROGRESS_H_
#define APP_CONSOLE_PROGRESS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace console_progress {

// "<received><unit> / <total><unit>"; empty when either count is 0 (nothing to show yet).
std::string sizeText(int received, int total);

// Cells `text` (UTF-8) takes on a terminal: 2 for a wide character, 0 for a combining one.
int displayWidth(const std::string& text);
// The longest start of `text` that takes at most `cells` cells, cut between characters.
std::string cutToWidth(const std::string& text, int cells);

// One line: `label`, a bar filled for `percent` (0..100, clamped), the percent, and `detail`
// when not empty: "正在下载模拟器 ... [#####...............]  25%  12M / 48M". With `columns` > 0
// the line takes fewer cells than that, so the cursor never wraps: the bar shrinks from 30 to 10
// cells, then the label is cut, then the detail (first its parts separated by two blanks, from the
// end, then within the last part), then the bar goes; the percent always stays.
// `columns` <= 0: no limit, a bar of 30 cells.
std::string barLine(const std::string& label, int percent, const std::string& detail, int columns);

// "850 KB/s", "1.2 MB/s".
std::string speedText(double bytesPerSecond);
// "00:35", "59:59", "1:00:00".
std::string timeLeftText(int64_t seconds);
// "1.2 MB/s, 00:35 left" in the console's language; only the speed when nothing is measured to
// come or it would take 100 hours or more; empty without a measurement.
std::string rateText(std::optional<double> bytesPerSecond, int64_t remainingBytes);

// The bar's percent for a download report: at least 3, as the window shows it.
int shownDownloadPercent(int percent);

}  // namespace console_progress

#endif  // APP_CONSOLE_PROGRESS_H_
