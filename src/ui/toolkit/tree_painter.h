// Paints a control tree onto a cairo context: each visible control inside the dirty rectangle,
// children clipped to their container, floating children above the flowing ones.
#ifndef UI_TOOLKIT_TREE_PAINTER_H_
#define UI_TOOLKIT_TREE_PAINTER_H_

#include <functional>

#include "ui/toolkit/control_ui.h"

namespace toolkit {

void PaintTree(CControlUI& control, PaintContext& ctx, const Rect& dirty);

// Whether `child` of its parent is on screen as far as the parent decides (a tab layout shows
// only its selected child).
bool IsShownByParent(const CControlUI& child);

// Whether the control is on screen as far as the tree decides: it and every parent visible and
// shown by its own parent.
bool IsShownInTree(const CControlUI& control);

// Visits the shown controls in the order they are painted, which is also the reading and tab
// order: a container before its children, its flowing children before its floating ones.
void ForEachShown(CControlUI& root, const std::function<void(CControlUI&)>& visit);

}  // namespace toolkit

#endif  // UI_TOOLKIT_TREE_PAINTER_H_
