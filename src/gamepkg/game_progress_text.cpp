/*
 * Turns download and install progress into the text and numbers the display shows, and limits how
 * often download reports get through. The label, size markup and percent depend only on their
 * arguments; GameInstallSteps and GameProgressThrottle keep state between calls, so each instance
 * belongs to one install or one download.
 */
#include "gamepkg/game_progress_text.h"

#include <utility>

namespace gamepkg {
namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kKiB = 1024;
constexpr auto kReportInterval = std::chrono::milliseconds(1000);

}  // namespace

std::string gameDownloadLabel(int counter, size_t count) {
  std::string label = kDownloadingGameText;
  if (count >= 2)
    label += " (" + std::to_string(counter) + "/" + std::to_string(count) + ")";
  return label;
}

std::string gameDownloadSizeMarkup(uint64_t received, uint64_t total) {
  const uint64_t mib = received / kMiB;
  const std::string done =
      mib != 0 ? std::to_string(mib) + "M" : std::to_string(received / kKiB) + "KB";
  return done + "<c b8b8ba> / " + std::to_string(total / kMiB) + "M</c>";
}

int gameDownloadPercent(uint64_t received, uint64_t total) {
  if (total == 0)
    return 0;
  const int percent = static_cast<int>(static_cast<double>(received) / total * 100.0);
  // A truncated 1 or 2 is raised to 3: 15 of 1000 bytes gives 1 and shows 3, while 0 stays 0.
  if (percent == 1 || percent == 2)
    return 3;
  return percent >= 100 ? 99 : percent;
}

int GameInstallSteps::tick() {
  if (value_ < 3)
    value_ = 3;
  else if (value_ < kLast)
    ++value_;
  return value_;
}

GameProgressThrottle::GameProgressThrottle(Clock clock) : clock_(std::move(clock)) {
  if (!clock_)
    clock_ = [] { return std::chrono::steady_clock::now(); };
}

bool GameProgressThrottle::pass(uint64_t received, uint64_t total) {
  const auto now = clock_();
  // Within a second of the last shown report, only a complete one (received >= total) passes; the
  // first report always passes.
  if (reported_ && now - last_ < kReportInterval && received < total)
    return false;
  reported_ = true;
  last_ = now;
  return true;
}

}  // namespace gamepkg
