// Texts of the console's progress display. The sizes follow the window's download label:
// "12M / 512M", with the unit "B" alone (no number) below 1024 bytes received.
#ifndef APP_CONSOLE_PROGRESS_H_
#define APP_CONSOLE_PROGRESS_H_

#include <string>

namespace console_progress {

// "<received><unit> / <total>M"; empty when either count is 0 (nothing to show yet).
std::string sizeText(int received, int total);

// One line: `label`, a bar of `width` cells filled for `percent` (0..100, clamped), the percent,
// and `detail` when not empty: "正在下载模拟器 ... [#####...............]  25%  12M / 48M".
std::string barLine(const std::string& label, int percent, const std::string& detail, int width);

// The bar's percent for a download report: at least 3, as the window shows it.
int shownDownloadPercent(int percent);

}  // namespace console_progress

#endif  // APP_CONSOLE_PROGRESS_H_
