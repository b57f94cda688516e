// The soft shadow around the main window ("kvshadowwindow_install", "xml_shadowframe.xml"): a
// transparent frame right behind the main window that never takes the focus or the pointer.
// The main window makes it (with kToolWindow | kNoActivate) and moves it along. UI thread only.
#ifndef UI_KV_SHADOW_BG_FRAME_H_
#define UI_KV_SHADOW_BG_FRAME_H_

#include <functional>
#include <optional>
#include <string>

#include "ui/toolkit/geometry.h"
#include "ui/toolkit/scale_state.h"
#include "ui/toolkit/window_impl_base.h"

// Where the shadow goes for the main window's rectangle (device pixels): (left - s(49),
// top - s(41)), width + s(98), height + s(98), s() the scale of a length.
toolkit::Rect shadowPlacement(const toolkit::Rect& mainRect, const toolkit::ScaleState& scale);
// The same as the margin around the main window: left, top, right, bottom.
toolkit::Rect shadowMargin(const toolkit::ScaleState& scale);

class KVShadowBgFrame : public toolkit::WindowImplBase {
 public:
  // `onFinal` runs first in the final message (the main window forgets its shadow there);
  // `onSystemClose` gets a close the desktop sent to the shadow (see HandleMessage).
  KVShadowBgFrame(std::function<void()> onFinal, std::function<void()> onSystemClose);

  std::string GetWindowClassName() const override { return "kvshadowwindow_install"; }
  std::string GetSkinFile() override { return "xml_shadowframe.xml"; }
  void InitWindow() override;

  // Places this window right behind `main` in stacking order at shadowPlacement(...), without
  // activating it. Both must exist; `main` should be shown.
  void placeBehind(toolkit::CWindowWnd& main);

 protected:
  // A window manager tracks the shadow as a window of its own and may send it the close meant
  // for the main window (openbox's Alt+F4 after it handed the shadow the focus): that close
  // goes to the main window.
  bool HandleMessage(const toolkit::WindowMessage& msg) override;
  // All of it is margin: the middle lies under the main window.
  std::optional<toolkit::Rect> ShadowMargin() const override;
  void OnSize(int width, int height) override;
  void OnFinalMessage() override;

 private:
  std::function<void()> onFinal_;
  std::function<void()> onSystemClose_;
};

#endif  // UI_KV_SHADOW_BG_FRAME_H_
