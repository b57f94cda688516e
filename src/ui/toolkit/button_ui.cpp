/*
 * Turns a label into a push button. Skin attributes set its state pictures, text colors and
 * default flag. Pointer and key events move it between the hot, pushed and captured states. A
 * release over the button, or Return, keypad Enter or space, calls Activate, which sends "click"
 * only if the label's own Activate agrees. Painting picks one picture by state in a fixed order
 * and falls back to the normal picture when drawing the chosen one fails.
 */
#include "ui/toolkit/button_ui.h"

#include <gdk/gdkkeysyms.h>

#include "ui/toolkit/skin_values.h"

namespace toolkit {

// Every name handled here ends in Invalidate and returns true, even when a bad value was only
// warned about. Unknown names go to the label.
bool CButtonUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "normalimage") {
    normalImage_ = value;
  } else if (name == "hotimage") {
    hotImage_ = value;
  } else if (name == "pushedimage") {
    pushedImage_ = value;
  } else if (name == "disabledimage") {
    disabledImage_ = value;
  } else if (name == "focusedimage") {
    focusedImage_ = value;
  } else if (name == "foreimage") {
    foreImage_ = value;
  } else if (name == "default") {
    SetParsed(default_, values::parseBool(value), name, value);
  } else if (name == "hottextcolor" || name == "pushedtextcolor") {
    // Both colors share one parse path. A bad value keeps the old color and warns.
    Color& field = name == "hottextcolor" ? hotTextColor_ : pushedTextColor_;
    if (auto v = values::parseColor(value))
      field = *v;
    else
      WarnValue(name, value);
  } else {
    return CLabelUI::SetAttribute(name, value);
  }
  Invalidate();
  return true;
}

void CButtonUI::SetNormalImage(const std::string& image) {
  normalImage_ = image;
  Invalidate();
}

void CButtonUI::SetHotImage(const std::string& image) {
  hotImage_ = image;
  Invalidate();
}

void CButtonUI::SetPushedImage(const std::string& image) {
  pushedImage_ = image;
  Invalidate();
}

bool CButtonUI::Activate() {
  if (!CLabelUI::Activate())
    return false;
  Notify("click");
  return true;
}

void CButtonUI::DoEvent(const ControlEvent& event) {
  bool usable = IsVisible() && IsEnabled();
  switch (event.type) {
    case EventType::ButtonDown:
    case EventType::DoubleClick:
      if (!usable)
        return;
      // captured_ marks a press that began on this button, so MouseMove and ButtonUp only react to
      // such a press.
      captured_ = pushed_ = true;
      Invalidate();
      return;
    case EventType::MouseMove:
      // pushed_ flips only when it disagrees with whether the pointer is inside. Dragging out
      // clears it and dragging back sets it, so the pushed look follows the pointer.
      if (captured_ && pushed_ != GetPos().contains(event.x, event.y)) {
        pushed_ = !pushed_;
        Invalidate();
      }
      return;
    case EventType::ButtonUp:
      if (!captured_)
        return;
      captured_ = false;
      // Only a release while still pushed and over the button activates. Releasing after dragging
      // away just drops the capture.
      if (pushed_) {
        pushed_ = false;
        Invalidate();
        if (GetPos().contains(event.x, event.y))
          Activate();
      }
      return;
    case EventType::MouseEnter:
      // A hidden or disabled button never turns hot on entry, so it gets no hover picture or
      // color.
      hot_ = usable;
      Invalidate();
      return;
    case EventType::MouseLeave:
      hot_ = false;
      Invalidate();
      return;
    case EventType::KeyDown:
      if (usable && (event.key == GDK_KEY_Return || event.key == GDK_KEY_KP_Enter ||
                     event.key == GDK_KEY_space))
        Activate();
      return;
    default:
      CLabelUI::DoEvent(event);
  }
}

Color CButtonUI::GetStateTextColor() const {
  // Pushed beats hot, and a zero color counts as unset. For example, pushed with only a hot color
  // gives the hot color. When disabled, the label's color is always used.
  if (IsEnabled()) {
    if (pushed_ && pushedTextColor_)
      return pushedTextColor_;
    if ((hot_ || pushed_) && hotTextColor_)
      return hotTextColor_;
  }
  return CLabelUI::GetStateTextColor();
}

void CButtonUI::PaintStatusImage(PaintContext& ctx) {
  // The order is disabled, then pushed, then hot (or pushed without a pushed picture), then
  // focused, then normal. For example, a pushed button with only a hot picture shows the hot
  // picture.
  const std::string* image = &normalImage_;
  if (!IsEnabled() && !disabledImage_.empty())
    image = &disabledImage_;
  else if (pushed_ && !pushedImage_.empty())
    image = &pushedImage_;
  else if ((hot_ || pushed_) && !hotImage_.empty())
    image = &hotImage_;
  else if (IsFocused() && !focusedImage_.empty())
    image = &focusedImage_;
  // A missing state picture falls back to the normal one.
  if (!DrawImage(ctx, *image) && image != &normalImage_)
    DrawImage(ctx, normalImage_);
  // The fore picture is drawn on top in every state.
  DrawImage(ctx, foreImage_);
}

Size CButtonUI::GetOutlineRound(PaintContext& ctx) {
  Size round = CLabelUI::GetOutlineRound(ctx);
  // Only a round with both radii positive counts as set, so 4x0 falls through to the picture's
  // corners.
  if (round.cx > 0 && round.cy > 0)
    return round;
  return ctx.pictureRound(normalImage_, GetPos(), IsNoScale());
}

}  // namespace toolkit
