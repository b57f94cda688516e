/*
 * Walks a control tree depth first, deciding what is shown from each control's own visible flag
 * and, for children of a tab layout, from the layout's current selection. PaintTree and
 * ForEachShown visit in the same order: a control, then its flowing children, then its floating
 * ones, so floating children are painted over flowing ones.
 */
#include "ui/toolkit/tree_painter.h"

#include "ui/toolkit/container_ui.h"
#include "ui/toolkit/tab_layout_ui.h"

namespace toolkit {

bool IsShownByParent(const CControlUI& child) {
  CControlUI* parent = child.GetParent();
  CContainerUI* container = parent ? parent->AsContainer() : nullptr;
  // Floating children of a tab layout count as shown here, so they appear on every tab; a control
  // with no parent is shown too.
  if (!container || container->GetLayoutKind() != LayoutKind::Tab || child.IsFloat())
    return true;
  return container->GetItemIndex(&child) == static_cast<CTabLayoutUI*>(container)->GetCurSel();
}

void PaintTree(CControlUI& control, PaintContext& ctx, const Rect& dirty) {
  // A control outside the dirty rectangle is skipped with its whole subtree, since its children
  // are clipped to its rectangle below.
  if (!control.IsVisible() || !IsShownByParent(control) || !control.GetPos().intersects(dirty))
    return;
  control.DoPaint(ctx);
  CContainerUI* container = control.AsContainer();
  if (!container || container->GetCount() == 0)
    return;
  cairo_t* cr = ctx.cr();
  const Rect& r = control.GetPos();
  // The save and restore keep this container's clip from reaching its siblings painted after it.
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
  cairo_clip(cr);
  for (bool floating : {false, true}) {
    for (int i = 0; i < container->GetCount(); ++i) {
      CControlUI* child = container->GetItemAt(i);
      if (child->IsFloat() == floating)
        PaintTree(*child, ctx, dirty);
    }
  }
  cairo_restore(cr);
}

bool IsShownInTree(const CControlUI& control) {
  for (const CControlUI* c = &control; c; c = c->GetParent()) {
    if (!c->IsVisible() || !IsShownByParent(*c))
      return false;
  }
  return true;
}

void ForEachShown(CControlUI& root, const std::function<void(CControlUI&)>& visit) {
  if (!root.IsVisible() || !IsShownByParent(root))
    return;
  visit(root);
  CContainerUI* container = root.AsContainer();
  if (!container)
    return;
  for (bool floating : {false, true}) {
    for (int i = 0; i < container->GetCount(); ++i) {
      CControlUI* child = container->GetItemAt(i);
      if (child->IsFloat() == floating)
        ForEachShown(*child, visit);
    }
  }
}

}  // namespace toolkit
