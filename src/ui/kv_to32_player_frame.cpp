/*
 * Runs the 32-bit notice's animation. A timer calls tick every 60 ms. tick advances the step with
 * nextTo32Step, shows that frame's image and closes the window when the step says so. The final
 * message stops the timer before onFinal runs.
 */
#include "ui/kv_to32_player_frame.h"

#include <cstdio>
#include <utility>

#include "log/log.h"
#include "transfer/function_runable.h"
#include "ui/cjk_font_face.h"

namespace {

constexpr int kFrames = 12;
// With the version code known the switch can go on after this long.
constexpr int kShortestMs = 2000;
constexpr int kLongestMs = 8001;

}  // namespace

To32Step nextTo32Step(const To32Step& current, bool versionCodeKnown) {
  To32Step next;
  // Example: frame 12 goes to 1, and the initial frame 0 also goes to 1.
  next.frame = current.frame >= kFrames ? 1 : current.frame + 1;
  next.elapsedMs = current.elapsedMs + static_cast<int>(kTo32TickMs);
  // With the code known from the start, the window closes at 2040 ms, the first tick past 2000.
  // Otherwise it closes at 8040 ms, the first multiple of 60 not below 8001.
  next.close = (next.elapsedMs > kShortestMs && versionCodeKnown) || next.elapsedMs >= kLongestMs;
  return next;
}

KVTo32PlayerFrame::KVTo32PlayerFrame(std::function<std::string()> versionCode,
                                     std::function<void()> onFinal)
    : versionCode_(std::move(versionCode)), onFinal_(std::move(onFinal)) {}

void KVTo32PlayerFrame::InitWindow() {
  applyCjkFace(GetPaintManager().GetFonts());
  GetNotifyPump().Add("click", "btnSure", [this](toolkit::Notification&) { Close(1); });
  if (!animation_.start(kTo32TickMs, makeFunctionRunable([this] { tick(); })))
    KV_LOG("animation timer not started");
  step_ = {};
  tick();
}

void KVTo32PlayerFrame::tick() {
  step_ = nextTo32Step(step_, versionCode_ && !versionCode_().empty());
  char image[256];
  std::snprintf(image, sizeof image, "loading/%d.png", step_.frame);
  if (toolkit::CControlUI* icon = FindControl("msgiconimage"))
    icon->SetBkImage(image);
  if (step_.close) {
    KV_LOG("closing after %d ms", step_.elapsedMs);
    animation_.stop();
    Close(1);
  }
}

void KVTo32PlayerFrame::OnFinalMessage() {
  animation_.stop();
  toolkit::WindowImplBase::OnFinalMessage();
  if (onFinal_)
    onFinal_();
}
