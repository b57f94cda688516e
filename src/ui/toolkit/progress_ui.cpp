/*
 * Progress bar built on the label control. Skin attributes set its range, value, direction, fill
 * colour and fill picture, and painting fills the part of its rectangle that the value reaches.
 */
#include "ui/toolkit/progress_ui.h"

#include <algorithm>

#include "ui/toolkit/skin_values.h"

namespace toolkit {

bool CProgressUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "min" || name == "max" || name == "value") {
    // One branch serves all three integer attributes by binding a reference to the matching field.
    // An unparsable value is warned about and leaves the field unchanged.
    int& field = name == "min" ? min_ : name == "max" ? max_ : value_;
    if (auto v = values::parseInt(value))
      field = *v;
    else
      WarnValue(name, value);
  } else if (name == "hor") {
    if (auto v = values::parseBool(value))
      horizontal_ = *v;
    else
      WarnValue(name, value);
  } else if (name == "foreimage") {
    foreImage_ = value;
  } else if (name == "forecolor") {
    if (auto v = values::parseColor(value))
      foreColor_ = *v;
    else
      WarnValue(name, value);
  } else {
    return CLabelUI::SetAttribute(name, value);
  }
  // Reached for every attribute handled here, even when its value was rejected.
  Invalidate();
  return true;
}

void CProgressUI::SetValue(int value) {
  // When max_ < min_, the upper bound is raised to min_, keeping clamp's range valid.
  value_ = std::clamp(value, min_, std::max(min_, max_));
  Invalidate();
}

void CProgressUI::SetMinValue(int value) {
  // The value is not clamped again here; GetFilledRect clamps the fraction instead.
  min_ = value;
  Invalidate();
}

void CProgressUI::SetMaxValue(int value) {
  max_ = value;
  Invalidate();
}

Rect CProgressUI::GetFilledRect() const {
  Rect r = GetPos();
  // An empty or inverted range gives a zero-width rectangle at the left edge.
  if (max_ <= min_)
    return {r.left, r.top, r.left, r.bottom};
  // Example: min 0, max 200 and value 50 on a 120-wide horizontal bar give part 0.25 and right =
  // left + 30. Vertical bars fill from the bottom up.
  double part = std::clamp(static_cast<double>(value_ - min_) / (max_ - min_), 0.0, 1.0);
  if (horizontal_)
    r.right = r.left + static_cast<int>(r.width() * part);
  else
    r.top = r.bottom - static_cast<int>(r.height() * part);
  return r;
}

void CProgressUI::PaintStatusImage(PaintContext& ctx) {
  Rect filled = GetFilledRect();
  if (filled.empty())
    return;
  ctx.fillRect(filled, foreColor_);
  if (!foreImage_.empty())
    ctx.drawImage(foreImage_, filled, IsNoScale());
}

}  // namespace toolkit
