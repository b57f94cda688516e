#include "app/console_progress.h"

#include <algorithm>
#include <cstdio>

namespace console_progress {

namespace {

constexpr double kMiB = 1048576.0;
constexpr double kKiB = 1024.0;

std::string wholeNumber(float value) {
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), "%0.0f", static_cast<double>(value));
  return buffer;
}

}  // namespace

std::string sizeText(int received, int total) {
  if (received == 0 || total == 0)
    return {};
  std::string receivedText;
  if (received < 1024)
    receivedText = "B";
  else if (received < 1048576)
    receivedText = wholeNumber(static_cast<float>(received / kKiB)) + "KB";
  else
    receivedText = wholeNumber(static_cast<float>(received / kMiB)) + "M";
  return receivedText + " / " + wholeNumber(static_cast<float>(total / kMiB)) + "M";
}

std::string barLine(const std::string& label, int percent, const std::string& detail, int width) {
  percent = std::clamp(percent, 0, 100);
  width = std::max(width, 1);
  const int filled = percent * width / 100;
  std::string line = label + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(width - filled), '.') + "] ";
  char number[8];
  std::snprintf(number, sizeof(number), "%3d%%", percent);
  line += number;
  if (!detail.empty())
    line += "  " + detail;
  return line;
}

int shownDownloadPercent(int percent) {
  return std::max(percent, 3);
}

}  // namespace console_progress
