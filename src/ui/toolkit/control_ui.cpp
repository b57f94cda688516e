/*
 * Implements the base control. Skin attributes are parsed straight into fields. Setters change a
 * field and then ask the paint manager either to repaint the control's rectangle (Invalidate) or
 * to lay the tree out again (NeedUpdate). Every manager call is skipped while the control has no
 * manager, so a control can be built and configured before SetManager puts it in a window.
 * Painting runs a fixed sequence of hooks that derived classes override one by one.
 */
#include "ui/toolkit/control_ui.h"

#include "log/log.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/skin_values.h"
#include "ui/toolkit/warn_once.h"

namespace toolkit {

CControlUI::~CControlUI() {
  // Tells the manager this control is going away, so the manager can drop whatever it still holds
  // for it. This is skipped for a control that never joined a window.
  if (manager_)
    manager_->ReapControl(this);
}

void CControlUI::SetManager(PaintManager* manager, CControlUI* parent) {
  manager_ = manager;
  parent_ = parent;
}

void CControlUI::WarnValue(std::string_view name, std::string_view value) const {
  // The key holds the class and attribute name but not the value. After one malformed "width" on a
  // Button has been logged, a later bad "width" on any Button is not logged again, whatever its
  // value.
  std::string key = "value:" + std::string(GetClass()) + "." + std::string(name);
  if (firstTimeSeen(key))
    KV_LOG("malformed value of %.*s.%.*s: \"%.*s\"", static_cast<int>(GetClass().size()),
           GetClass().data(), static_cast<int>(name.size()), name.data(),
           static_cast<int>(value.size()), value.data());
}

// Writes fields directly, without Invalidate or NeedUpdate. For example, width="abc" makes
// parseInt fail, so WarnValue runs, fixedWidth_ keeps its value and the result is still true. Only
// an unknown name returns false.
bool CControlUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "name") {
    name_ = value;
  } else if (name == "text") {
    text_ = value;
  } else if (name == "tooltip") {
    tooltip_ = value;
  } else if (name == "userdata") {
    userdata_ = value;
  } else if (name == "accname") {
    accname_ = value;
  } else if (name == "labelledby") {
    labelledby_ = value;
  } else if (name == "pos") {
    SetParsed(floatPos_, values::parseRect(value), name, value);
  } else if (name == "float") {
    SetParsed(float_, values::parseBool(value), name, value);
  } else if (name == "width") {
    SetParsed(fixedWidth_, values::parseInt(value), name, value);
  } else if (name == "height") {
    SetParsed(fixedHeight_, values::parseInt(value), name, value);
  } else if (name == "minwidth") {
    SetParsed(minWidth_, values::parseInt(value), name, value);
  } else if (name == "maxwidth") {
    SetParsed(maxWidth_, values::parseInt(value), name, value);
  } else if (name == "minheight") {
    SetParsed(minHeight_, values::parseInt(value), name, value);
  } else if (name == "maxheight") {
    SetParsed(maxHeight_, values::parseInt(value), name, value);
  } else if (name == "padding") {
    SetParsed(padding_, values::parseRect(value), name, value);
  } else if (name == "bkcolor") {
    SetParsed(bkcolor_, values::parseColor(value), name, value);
  } else if (name == "bkimage") {
    bkimage_ = value;
  } else if (name == "bordercolor") {
    SetParsed(bordercolor_, values::parseColor(value), name, value);
  } else if (name == "bordersize") {
    SetParsed(bordersize_, values::parseInt(value), name, value);
  } else if (name == "borderround") {
    if (auto v = values::parseSize(value))
      borderround_ = *v;
    else
      WarnValue(name, value);
  } else if (name == "visible") {
    SetParsed(visible_, values::parseBool(value), name, value);
  } else if (name == "enabled") {
    SetParsed(enabled_, values::parseBool(value), name, value);
  } else if (name == "mouse") {
    SetParsed(mouse_, values::parseBool(value), name, value);
  } else if (name == "noscale") {
    SetParsed(noscale_, values::parseBool(value), name, value);
  } else {
    return false;
  }
  return true;
}

void CControlUI::SetText(const std::string& text) {
  if (text_ == text)
    return;
  text_ = text;
  Invalidate();
}

void CControlUI::SetVisible(bool visible) {
  if (visible_ == visible)
    return;
  visible_ = visible;
  // Hiding releases the manager's hold on the control but keeps its timers, so a hidden control
  // still gets timer events.
  if (!visible_ && manager_)
    manager_->ReapControl(this, /*keepTimers=*/true);
  // This asks for a relayout rather than a repaint, because visibility changes how siblings share
  // space. Invalidate would also do nothing once visible_ is false.
  NeedUpdate();
}

void CControlUI::SetEnabled(bool enabled) {
  if (enabled_ == enabled)
    return;
  enabled_ = enabled;
  Invalidate();
}

void CControlUI::SetFloat(bool floating) {
  // Unlike SetText or SetVisible, this setter and the ones below have no equality check, so each
  // call requests a relayout even when nothing changed.
  float_ = floating;
  NeedUpdate();
}

void CControlUI::SetFixedWidth(int width) {
  fixedWidth_ = width;
  NeedUpdate();
}

void CControlUI::SetFixedHeight(int height) {
  fixedHeight_ = height;
  NeedUpdate();
}

void CControlUI::SetFixedXY(int x, int y) {
  // Example: floatPos_ {10,10,60,30} with SetFixedXY(100,5) becomes {100,5,150,25}, keeping width
  // 50 and height 20.
  floatPos_ = {x, y, x + floatPos_.width(), y + floatPos_.height()};
  NeedUpdate();
}

void CControlUI::SetPadding(const Rect& padding) {
  padding_ = padding;
  NeedUpdate();
}

void CControlUI::SetBkColor(Color color) {
  bkcolor_ = color;
  Invalidate();
}

void CControlUI::SetBkImage(const std::string& image) {
  if (bkimage_ == image)
    return;
  bkimage_ = image;
  Invalidate();
}

int CControlUI::EstimateWidth(PaintContext&) {
  return 0;
}

void CControlUI::DoEvent(const ControlEvent& event) {
  switch (event.type) {
    case EventType::SetFocus:
      Notify("setfocus");
      Invalidate();
      break;
    case EventType::KillFocus:
      Notify("killfocus");
      Invalidate();
      break;
    case EventType::Timer:
      Notify("timer", event.timerId);
      break;
    default:
      break;
  }
}

bool CControlUI::Activate() {
  return visible_ && enabled_;
}

bool CControlUI::IsFocused() const {
  return manager_ && manager_->GetFocus() == this;
}

void CControlUI::DoPaint(PaintContext& ctx) {
  // Each step paints over the one before, so the border ends on top of the pictures and the text.
  PaintBkColor(ctx);
  PaintBkImage(ctx);
  PaintStatusImage(ctx);
  PaintText(ctx);
  PaintBorder(ctx);
}

void CControlUI::PaintBkColor(PaintContext& ctx) {
  // The corner radii are logical lengths and are scaled here through ScaleLength, unless noscale
  // is set.
  ctx.fillRect(
      rect_, bkcolor_,
      {ScaleLength(ctx.scale(), borderround_.cx), ScaleLength(ctx.scale(), borderround_.cy)});
}

void CControlUI::PaintBkImage(PaintContext& ctx) {
  DrawImage(ctx, bkimage_);
}

void CControlUI::PaintBorder(PaintContext& ctx) {
  ctx.strokeRect(
      rect_, bordercolor_, ScaleLength(ctx.scale(), bordersize_),
      {ScaleLength(ctx.scale(), borderround_.cx), ScaleLength(ctx.scale(), borderround_.cy)});
}

Size CControlUI::GetOutlineRound(PaintContext& ctx) {
  return {ScaleLength(ctx.scale(), borderround_.cx), ScaleLength(ctx.scale(), borderround_.cy)};
}

bool CControlUI::DrawImage(PaintContext& ctx, const std::string& value) {
  return ctx.drawImage(value, rect_, noscale_);
}

void CControlUI::Invalidate() {
  // Hidden controls request no repaint. The area requested is rect_ from the last layout.
  if (manager_ && visible_)
    manager_->Invalidate(rect_);
}

void CControlUI::NeedUpdate() {
  if (manager_)
    manager_->NeedUpdate();
}

void CControlUI::Notify(const std::string& type, long wParam, long lParam) {
  // Without a manager the notification is dropped, not kept for later.
  if (manager_)
    manager_->SendNotify(this, type, wParam, lParam);
}

}  // namespace toolkit
