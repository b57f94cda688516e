// Windows with transparent parts (round corners, the soft margin of the dialogs) need a
// compositor to look right; without one the transparent pixels show black. There the window
// is cut to the pixels its skin paints opaque instead. UI thread only.
#ifndef UI_TOOLKIT_WINDOW_SHAPE_H_
#define UI_TOOLKIT_WINDOW_SHAPE_H_

#include "ui/toolkit/geometry.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo_region cairo_region_t;

namespace toolkit {

class PaintManager;

// On a screen without compositing, gives `window` (a top-level) the shape of the pixels
// `manager` paints at least half opaque at its current client size; does nothing on a
// composited screen or for a skin without transparency.
void ShapeToOpaquePixels(GtkWidget* window, PaintManager& manager);

// The region of a `size` rectangle with round corners of `corner` (width and height of the
// corner's ellipse, as skins give it); the caller destroys it.
cairo_region_t* RoundedRegion(Size size, Size corner);

}  // namespace toolkit

#endif  // UI_TOOLKIT_WINDOW_SHAPE_H_
