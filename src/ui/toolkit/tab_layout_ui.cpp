/*
 * Reads selectedid as a bare index with no range check, logging malformed text but still claiming
 * the attribute. SelectItem checks the index against the child count, then asks for layout and
 * repaint.
 */
#include "ui/toolkit/tab_layout_ui.h"

#include "ui/toolkit/skin_values.h"

namespace toolkit {

bool CTabLayoutUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name != "selectedid")
    return CContainerUI::SetAttribute(name, value);
  if (auto v = values::parseInt(value))
    selected_ = *v;
  else
    WarnValue(name, value);
  return true;
}

bool CTabLayoutUI::SelectItem(int index) {
  if (index < 0 || index >= GetCount())
    return false;
  selected_ = index;
  NeedUpdate();
  Invalidate();
  return true;
}

}  // namespace toolkit
