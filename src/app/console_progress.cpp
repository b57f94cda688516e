#include "app/console_progress.h"

#include <algorithm>
#include <cstdio>

#include "ui/progress_text.h"

namespace console_progress {

std::string sizeText(int received, int total) {
  if (received == 0 || total == 0)
    return {};
  return progress_text::receivedText(received) + " / " + progress_text::totalText(total);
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
  return progress_text::shownDownloadPercent(percent);
}

}  // namespace console_progress
