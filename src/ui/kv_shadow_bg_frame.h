// The soft shadow around the main window ("kvshadowwindow_install", "xml_shadowframe.xml"): a
// transparent frame right behind the main window that never takes the focus or the pointer.
// The main window makes it (with kToolWindow | kNoActivate) and moves it along. UI thread only.
#ifndef UI_KV_SHADOW_BG_FRAME_H_
#define UI_KV_SHADOW_BG_FRAME_H_

#include <functional>
#include <string>

#include "ui/toolkit/geometry.h"
#include "ui/toolkit/scale_state.h"
#include "ui/toolkit/window_impl_base.h"

// Where the shadow goes for the main window's rectangle (device pixels): (left - s(49),
// top - s(41)), width + s(98), height + s(98), s() the scale of a length.
toolkit::Rect shadowPlacement(const toolkit::Rect& mainRect, const toolkit::ScaleState& scale);

class KVShadowBgFrame : public toolkit::WindowImplBase {
 public:
  // `onFinal` runs first in the final message (the main window forgets its shadow there).
  explicit KVShadowBgFrame(std::function<void()> onFinal);

  std::string GetWindowClassName() const override { return "kvshadowwindow_install"; }
  std::string GetSkinFile() override { return "xml_shadowframe.xml"; }
  void InitWindow() override;

  // Places this window right behind `main` in stacking order at shadowPlacement(...), without
  // activating it. Both must exist; `main` should be shown.
  void placeBehind(toolkit::CWindowWnd& main);

 protected:
  void OnSize(int width, int height) override;
  void OnFinalMessage() override;

 private:
  std::function<void()> onFinal_;
};

#endif  // UI_KV_SHADOW_BG_FRAME_H_
