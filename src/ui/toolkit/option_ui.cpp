/*
 * Implements COptionUI's selection. Activate runs the button's activation first, then toggles an
 * ungrouped option or selects a grouped one. Selected stores the state, unselects the other
 * members of the group that the window's manager returns, repaints and notifies. The selected text
 * colour and selected images replace the button's ones only while the option is selected.
 */
#include "ui/toolkit/option_ui.h"

#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/skin_values.h"

namespace toolkit {

bool COptionUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "group") {
    group_ = value;
  } else if (name == "selected") {
    if (auto v = values::parseBool(value))
      selected_ = *v;
    else
      WarnValue(name, value);
  } else if (name == "selectedimage") {
    selectedImage_ = value;
  } else if (name == "selectedhotimage") {
    selectedHotImage_ = value;
  } else if (name == "selectedtextcolor") {
    if (auto v = values::parseColor(value))
      selectedTextColor_ = *v;
    else
      WarnValue(name, value);
  } else {
    return CButtonUI::SetAttribute(name, value);
  }
  Invalidate();
  return true;
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate())
    return false;
  Selected(group_.empty() ? !selected_ : true);
  return true;
}

void COptionUI::Selected(bool selected, bool notify) {
  // An unchanged state returns early, so re-selecting a selected radio sends no "selectchanged".
  if (selected_ == selected)
    return;
  selected_ = selected;
  // Only turning on clears the rest of the group. Without a manager, the other options are left as
  // they are.
  if (selected_ && !group_.empty() && GetManager()) {
    for (COptionUI* other : GetManager()->GetOptionGroup(group_)) {
      if (other != this)
        other->Selected(false, notify);
    }
  }
  Invalidate();
  if (notify)
    Notify("selectchanged");
}

Color COptionUI::GetStateTextColor() const {
  // A selectedTextColor_ of 0 means unset, and a disabled option falls back to the button's
  // colours.
  if (selected_ && selectedTextColor_ && IsEnabled())
    return selectedTextColor_;
  return CButtonUI::GetStateTextColor();
}

void COptionUI::PaintStatusImage(PaintContext& ctx) {
  if (!selected_) {
    CButtonUI::PaintStatusImage(ctx);
    return;
  }
  bool hot = IsHot() || IsPushed();
  // When the option is hot or pushed, selectedhotimage is tried first. If it is empty or its draw
  // reports failure, selectedimage is tried, then normalImage_. The fore image is drawn on top in
  // every case.
  if (!(hot && !selectedHotImage_.empty() && DrawImage(ctx, selectedHotImage_)) &&
      !DrawImage(ctx, selectedImage_)) {
    DrawImage(ctx, normalImage_);
  }
  DrawImage(ctx, foreImage_);
}

}  // namespace toolkit
