// The ring that shows a keyboard user which control has the focus. Two lines around the
// control, outside its rectangle so that nothing the control draws (nor the text field over an
// edit) covers it: a light one against the control and a dark one against what lies around it,
// so the ring stands out on dark and light controls alike, the primary buttons' blue included.
// It follows the control's corners; where the window's edge leaves no room outside, the ring
// runs inside the control.
#ifndef UI_TOOLKIT_FOCUS_RING_H_
#define UI_TOOLKIT_FOCUS_RING_H_

#include "ui/toolkit/geometry.h"
#include "ui/toolkit/paint_context.h"
#include "ui/toolkit/scale_state.h"

namespace toolkit {

inline constexpr Color kFocusRingLight = 0xFFFFFFFF;
inline constexpr Color kFocusRingDark = 0xFF1F2329;

// How far the ring reaches outside a control, in device pixels: whatever repaints a control
// repaints this much around it.
int FocusRingReach(const ScaleState& scale);

// Draws the ring around `control` (device pixels), whose corners are the ellipse `round` (as
// borderround), kept within `bounds`.
void PaintFocusRing(PaintContext& ctx, const Rect& control, Size round, const Rect& bounds);

}  // namespace toolkit

#endif  // UI_TOOLKIT_FOCUS_RING_H_
