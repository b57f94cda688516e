/*
 * Holds a container's owned children and its inset and padding attributes. Adding a child gives it
 * this container's manager with the container as parent and asks for a new layout, and a manager
 * change is passed down to every child.
 */
#include "ui/toolkit/container_ui.h"

#include "ui/toolkit/skin_values.h"

namespace toolkit {

bool CContainerUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "inset") {
    if (auto v = values::parseRect(value))
      inset_ = *v;
    else
      WarnValue(name, value);
  } else if (name == "childpadding") {
    if (auto v = values::parseInt(value))
      childPadding_ = *v;
    else
      WarnValue(name, value);
  } else if (name == "vscrollbar" || name == "hscrollbar") {
    // Accepted: our skins fit their windows, no scroll bars are drawn.
  } else {
    return CControlUI::SetAttribute(name, value);
  }
  return true;
}

void CContainerUI::SetManager(PaintManager* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  for (auto& child : children_)
    child->SetManager(manager, this);
}

CControlUI* CContainerUI::Add(std::unique_ptr<CControlUI> child) {
  // A null child is ignored: nothing is stored and no layout is requested.
  if (!child)
    return nullptr;
  // The child joins the manager before it is stored. For a container child this recurses through
  // its own children.
  child->SetManager(GetManager(), this);
  children_.push_back(std::move(child));
  NeedUpdate();
  return children_.back().get();
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  // Any index out of range, negative ones included, gives null.
  if (index < 0 || index >= GetCount())
    return nullptr;
  return children_[index].get();
}

int CContainerUI::GetItemIndex(const CControlUI* child) const {
  // A linear search by identity. It returns -1 when the control is not a direct child.
  for (int i = 0; i < GetCount(); ++i) {
    if (children_[i].get() == child)
      return i;
  }
  return -1;
}

void CContainerUI::SetInset(const Rect& inset) {
  inset_ = inset;
  NeedUpdate();
}

}  // namespace toolkit
