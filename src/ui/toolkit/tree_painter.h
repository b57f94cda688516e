// Paints a control tree onto a cairo context: each visible control inside the dirty rectangle,
// children clipped to their container, floating children above the flowing ones.
#ifndef UI_TOOLKIT_TREE_PAINTER_H_
#define UI_TOOLKIT_TREE_PAINTER_H_

#include "ui/toolkit/control_ui.h"

namespace toolkit {

void PaintTree(CControlUI& control, PaintContext& ctx, const Rect& dirty);

// Whether `child` of its parent is on screen as far as the parent decides (a tab layout shows
// only its selected child).
bool IsShownByParent(const CControlUI& child);

}  // namespace toolkit

#endif  // UI_TOOLKIT_TREE_PAINTER_H_
