// What the game page and the console show while a game downloads and installs.
#ifndef GAMEPKG_GAME_PROGRESS_TEXT_H_
#define GAMEPKG_GAME_PROGRESS_TEXT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace gamepkg {

inline constexpr char kDownloadingGameText[] = "正在下载游戏 ...";
inline constexpr char kInstallingGameText[] = "正在安装游戏 ...";

// "正在下载游戏 ...", with " (n/count)" when the list holds two games or more.
std::string gameDownloadLabel(int counter, size_t count);
// "12M<c b8b8ba> / 50M</c>", or "300KB<c b8b8ba> / 50M</c>" below one MiB.
std::string gameDownloadSizeMarkup(uint64_t received, uint64_t total);
// received / total in percent, truncated; 1 and 2 show as 3, 100 and more as 99.
int gameDownloadPercent(uint64_t received, uint64_t total);

// The stepped install display: 1 before the first tick, 3 at the first, then one more per tick
// up to 98, where it stays (`finished` turns true).
class GameInstallSteps {
 public:
  // The value to show after this tick.
  int tick();
  bool finished() const { return value_ >= kLast; }
  int value() const { return value_; }

  static constexpr int kFirst = 1;
  static constexpr int kLast = 98;

 private:
  int value_ = kFirst;
};

// Lets a download report through at most once a second, and always at its end.
class GameProgressThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit GameProgressThrottle(Clock clock = {});
  // Whether this report is to be shown (and, when it is, its time is remembered).
  bool pass(uint64_t received, uint64_t total);

 private:
  Clock clock_;
  bool reported_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace gamepkg

#endif  // GAMEPKG_GAME_PROGRESS_TEXT_H_
