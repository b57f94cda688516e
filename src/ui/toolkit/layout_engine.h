// Computes the device rectangles of a control tree: fixed and stretching sizes, paddings,
// insets, child paddings, floating positions, all multiplied by the scale. It only writes
// rectangles; it never paints.
#ifndef UI_TOOLKIT_LAYOUT_ENGINE_H_
#define UI_TOOLKIT_LAYOUT_ENGINE_H_

#include "ui/toolkit/container_ui.h"
#include "ui/toolkit/scale_state.h"

namespace toolkit {

class LayoutEngine {
 public:
  // `measure` lets controls whose width follows their text measure it; may be null, which
  // treats such widths as stretching. Both must outlive the engine.
  LayoutEngine(const ScaleState& scale, PaintContext* measure) : scale_(scale), measure_(measure) {}

  // Places `control` at `rect` (device pixels, window coordinates) and its subtree inside.
  void Layout(CControlUI& control, const Rect& rect);

 private:
  int S(const CControlUI& c, int length) const {
    return c.IsNoScale() ? length : scale_.scale(length);
  }
  void LayoutChildren(CContainerUI& container);
  void LayoutLine(CContainerUI& container, const Rect& inner, bool vertical);
  // The fixed main-axis size of a child, or -1 when it stretches.
  int FixedExtent(CControlUI& child, bool vertical);
  int Clamp(const CControlUI& c, int value, bool vertical) const;

  const ScaleState& scale_;
  PaintContext* measure_;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_LAYOUT_ENGINE_H_
