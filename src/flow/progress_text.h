// The progress page's texts and numbers as pure rules, shared by the window and the console.
#ifndef FLOW_PROGRESS_TEXT_H_
#define FLOW_PROGRESS_TEXT_H_

#include <string>

namespace progress_text {

// Bytes received so far: the unit "B" alone below 1024 bytes, then "<n>KB", from 1 MiB on
// "<n>M" (whole numbers, rounded as printf's "%0.0f" of a float).
std::string receivedText(int received);
// The package size: "<n>M".
std::string totalText(int total);

// The right label of the download page (markup): "12M<c b8b8ba> / 512M</c>"; empty when either
// count is 0 (the display then stays as it is).
std::string downloadSizeMarkup(int received, int total);

// The bar's value for a download report: the percent, at least 3.
int shownDownloadPercent(int percent);

// The simulated install progress starts here.
inline constexpr int kInstallStartPercent = 3;
// One tick of the simulated install progress: `percent` (the next value to show; 100 or more
// shows 99) is shown and returned, and `percent` grows by 5 below 90, else by 1. From 3 the
// shown values are 3, 8, ..., 88, 93, 94, ..., 99, 99, ...
int installProgressTick(int& percent);

}  // namespace progress_text

#endif  // FLOW_PROGRESS_TEXT_H_
