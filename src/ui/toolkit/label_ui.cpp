/*
 * Implements CLabelUI. Skin attributes set its font number, colours, alignment, padding and flags,
 * and each recognised attribute invalidates the control. Painting and measuring both build their
 * input from GetDrawText, GetTextStyle and the scaled text padding, so the text is measured with
 * the same font, flags and padding it is drawn with. Names it does not know fall through to
 * CControlUI::SetAttribute.
 */
#include "ui/toolkit/label_ui.h"

#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/skin_values.h"

namespace toolkit {

// A recognised name returns true even when its value fails to parse. The field then keeps its old
// value, a warning is issued, and Invalidate still runs.
bool CLabelUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "font") {
    if (auto v = values::parseInt(value))
      font_ = *v;
    else
      WarnValue(name, value);
  } else if (name == "textcolor") {
    SetParsed(textColor_, values::parseColor(value), name, value);
  } else if (name == "disabledtextcolor") {
    SetParsed(disabledTextColor_, values::parseColor(value), name, value);
  } else if (name == "align") {
    if (value == "left")
      align_ = HAlign::Left;
    else if (value == "center")
      align_ = HAlign::Center;
    else if (value == "right")
      align_ = HAlign::Right;
    else
      WarnValue(name, value);
  } else if (name == "valign") {
    if (value == "top")
      valign_ = VAlign::Top;
    else if (value == "vcenter" || value == "center")
      valign_ = VAlign::Center;
    else if (value == "bottom")
      valign_ = VAlign::Bottom;
    else
      WarnValue(name, value);
  } else if (name == "textpadding") {
    if (auto v = values::parseRect(value))
      textPadding_ = *v;
    else
      WarnValue(name, value);
  } else if (name == "multiline") {
    SetParsed(multiline_, values::parseBool(value), name, value);
  } else if (name == "showhtml") {
    SetParsed(showHtml_, values::parseBool(value), name, value);
  } else if (name == "endellipsis") {
    SetParsed(endEllipsis_, values::parseBool(value), name, value);
  } else if (name == "autocalcwidth") {
    SetParsed(autoWidth_, values::parseBool(value), name, value);
  } else {
    return CControlUI::SetAttribute(name, value);
  }
  Invalidate();
  return true;
}

void CLabelUI::SetText(const std::string& text) {
  // Equal text returns early, so nothing is invalidated. A label that sizes itself by its text
  // asks for an update, because EstimateWidth depends on the text.
  if (text == GetText())
    return;
  CControlUI::SetText(text);
  if (autoWidth_)
    NeedUpdate();
}

void CLabelUI::SetFont(int font) {
  font_ = font;
  Invalidate();
}

void CLabelUI::SetTextColor(Color color) {
  textColor_ = color;
  Invalidate();
}

void CLabelUI::SetShowHtml(bool on) {
  showHtml_ = on;
  Invalidate();
}

int CLabelUI::GetDrawFont(const ScaleState& scale) const {
  // Controls marked noscale ignore the font offset. For example, font 2 with offset 1 draws with
  // 3.
  int offset = IsNoScale() ? 0 : scale.fontOffset();
  // A negative font_ stands for the default font and stays -1 whatever the offset is.
  if (font_ < 0)
    return -1;
  return addLengths(font_, offset);
}

std::string CLabelUI::GetDrawText() const {
  return resolveText(GetText());
}

Color CLabelUI::GetStateTextColor() const {
  // A disabledTextColor_ of 0 counts as unset, and the fixed fallback colour is used instead.
  if (!IsEnabled())
    return disabledTextColor_ ? disabledTextColor_ : 0xFFA0A0A0;
  return textColor_;
}

TextStyle CLabelUI::GetTextStyle(const ScaleState& scale) const {
  TextStyle style;
  style.fontId = GetDrawFont(scale);
  style.color = GetStateTextColor();
  style.align = align_;
  style.valign = valign_;
  style.multiline = multiline_;
  style.markup = showHtml_;
  style.endEllipsis = endEllipsis_;
  style.noscale = IsNoScale();
  return style;
}

Rect CLabelUI::GetTextRect(const ScaleState& scale) const {
  Rect r = GetPos();
  // Padding is logical, so it is scaled per control. Left and top move inward by adding, right and
  // bottom by subtracting.
  r.left = addLengths(r.left, ScaleLength(scale, textPadding_.left));
  r.top = addLengths(r.top, ScaleLength(scale, textPadding_.top));
  r.right = subtractLengths(r.right, ScaleLength(scale, textPadding_.right));
  r.bottom = subtractLengths(r.bottom, ScaleLength(scale, textPadding_.bottom));
  return r;
}

int CLabelUI::EstimateWidth(PaintContext& ctx) {
  // A return of 0 gives no estimate; LayoutEngine::FixedExtent then lets the label stretch.
  if (!autoWidth_)
    return 0;
  const ScaleState& scale = ctx.scale();
  // The measured text width plus both scaled side paddings is summed in long long and clamped to
  // int. The result is then raised to at least the scaled minimum width.
  int width =
      clampToInt(static_cast<long long>(ctx.measureText(GetDrawText(), GetTextStyle(scale)).cx) +
                 ScaleLength(scale, textPadding_.left) + ScaleLength(scale, textPadding_.right));
  return std::max(width, ScaleLength(scale, GetMinWidth()));
}

void CLabelUI::PaintText(PaintContext& ctx) {
  std::string text = GetDrawText();
  // Empty text draws nothing and builds no layout.
  if (text.empty())
    return;
  ctx.drawText(text, GetTextRect(ctx.scale()), GetTextStyle(ctx.scale()));
}

}  // namespace toolkit
