// The 32-bit edition notice ("KVTo32PlayerFrame", "xml_to32player.xml"): an animated picture
// while the installer switches to the 32-bit edition; it closes itself after 2 to 8 seconds or
// when "btnSure" is clicked. The main window makes and shows it; UI thread only.
#ifndef UI_KV_TO32_PLAYER_FRAME_H_
#define UI_KV_TO32_PLAYER_FRAME_H_

#include <functional>
#include <string>

#include "transfer/ui_timer.h"
#include "ui/toolkit/window_impl_base.h"

// One step of the animation, every kTo32TickMs.
struct To32Step {
  int frame = 0;      // 1 to 12 once the first tick ran
  int elapsedMs = 0;  // time the animation has run
  bool close = false;
};
inline constexpr unsigned kTo32TickMs = 60;
// The step after `current`: the next frame (12 wraps to 1), 60 ms more, and whether the window
// closes now: after more than 2000 ms once the version code is known, at 8001 ms in any case.
To32Step nextTo32Step(const To32Step& current, bool versionCodeKnown);

class KVTo32PlayerFrame : public toolkit::WindowImplBase {
 public:
  // `versionCode` is asked on every tick; `onFinal` runs last in the final message.
  KVTo32PlayerFrame(std::function<std::string()> versionCode, std::function<void()> onFinal);

  std::string GetWindowClassName() const override { return "KVTo32PlayerFrame"; }
  std::string GetSkinFile() override { return "xml_to32player.xml"; }
  // Starts the animation and shows its first frame.
  void InitWindow() override;

 protected:
  void OnFinalMessage() override;

 private:
  void tick();

  std::function<std::string()> versionCode_;
  std::function<void()> onFinal_;
  UiTimer animation_;
  To32Step step_;
};

#endif  // UI_KV_TO32_PLAYER_FRAME_H_
