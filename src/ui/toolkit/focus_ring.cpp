#include "ui/toolkit/focus_ring.h"

#include <algorithm>
#include <cmath>

#include "ui/toolkit/paint_context.h"

namespace toolkit {
namespace {

int lightWidth(const ScaleState& scale) {
  return std::max(1, scale.scale(1));
}

int darkWidth(const ScaleState& scale) {
  return std::max(2, scale.scale(2));
}

void setColor(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                        (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
}

// The outline of `rect` moved `offset` outwards: its corners are the control's corners grown by
// the same offset, so every line of the ring keeps the same distance to the control.
void strokeAround(cairo_t* cr, const Rect& rect, double rx, double ry, double offset, int width) {
  const double l = rect.left - offset, t = rect.top - offset;
  const double r = rect.right + offset, b = rect.bottom + offset;
  rx = std::min(rx + offset, (r - l) / 2);
  ry = std::min(ry + offset, (b - t) / 2);
  cairo_new_path(cr);
  AppendRoundedRect(cr, l, t, r, b, rx, ry);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

}  // namespace

int FocusRingReach(const ScaleState& scale) {
  return lightWidth(scale) + darkWidth(scale);
}

void PaintFocusRing(PaintContext& ctx, const Rect& control, Size round, const Rect& bounds) {
  if (control.empty())
    return;
  const ScaleState& scale = ctx.scale();
  const int light = lightWidth(scale), dark = darkWidth(scale), reach = light + dark;
  // Where the bounds cut the ring off, the control's rectangle shrinks instead.
  Rect outer{std::max(control.left - reach, bounds.left), std::max(control.top - reach, bounds.top),
             std::min(control.right + reach, bounds.right),
             std::min(control.bottom + reach, bounds.bottom)};
  Rect inner{outer.left + reach, outer.top + reach, outer.right - reach, outer.bottom - reach};
  if (inner.empty())
    inner = control;
  const double rx = std::min(round.cx / 2.0, inner.width() / 2.0);
  const double ry = std::min(round.cy / 2.0, inner.height() / 2.0);
  cairo_t* cr = ctx.cr();
  cairo_save(cr);
  setColor(cr, kFocusRingLight);
  strokeAround(cr, inner, rx, ry, light / 2.0, light);
  setColor(cr, kFocusRingDark);
  strokeAround(cr, inner, rx, ry, light + dark / 2.0, dark);
  cairo_restore(cr);
}

}  // namespace toolkit
