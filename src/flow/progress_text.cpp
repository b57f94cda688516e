/*
 * Formats download sizes and computes the progress bar's values as stateless rules; only
 * installProgressTick changes its caller's counter.
 */
#include "flow/progress_text.h"

#include <algorithm>
#include <cstdio>

namespace progress_text {
namespace {

constexpr double kMiB = 1048576.0;
constexpr double kKiB = 1024.0;

std::string wholeNumber(double value) {
  // The sizes are single precision on purpose: their rounding is part of what users see.
  char buffer[24];
  // The value is narrowed to float before "%0.0f" rounds it to a whole number with no decimals; 24
  // bytes hold any value an int size divided by 1024 can give.
  std::snprintf(buffer, sizeof(buffer), "%0.0f", static_cast<double>(static_cast<float>(value)));
  return buffer;
}

}  // namespace

std::string receivedText(int received) {
  // Below 1024 bytes only the unit is shown, with no number. For example, 1536 bytes is 1.5 KiB
  // and is shown rounded, with "KB".
  if (received < 1024)
    return "B";
  if (received < 1048576)
    return wholeNumber(received / kKiB) + "KB";
  return wholeNumber(received / kMiB) + "M";
}

std::string totalText(int total) {
  return wholeNumber(total / kMiB) + "M";
}

std::string downloadSizeMarkup(int received, int total) {
  // A 0 in either count returns an empty string, which the caller takes as "leave the label as it
  // is".
  if (received == 0 || total == 0)
    return {};
  return receivedText(received) + "<c b8b8ba> / " + totalText(total) + "</c>";
}

int shownDownloadPercent(int percent) {
  return std::max(percent, kInstallStartPercent);
}

int installProgressTick(int& percent) {
  // The clamp keeps the shown value below 100 however many ticks arrive.
  if (percent >= 100)
    percent = 99;
  const int shown = percent;
  // Example: 88 is shown, then grows by 5 to 93 because 88 < 90; 93 is shown, then grows by 1 to
  // 94.
  percent += percent < 90 ? 5 : 1;
  return shown;
}

}  // namespace progress_text
