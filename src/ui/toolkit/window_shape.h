// Windows with transparent parts (round corners, the soft margin of the dialogs) need a
// compositor to look right; without one the transparent pixels show black. There the window
// is cut to the pixels its skin paints opaque instead. UI thread only.
#ifndef UI_TOOLKIT_WINDOW_SHAPE_H_
#define UI_TOOLKIT_WINDOW_SHAPE_H_

typedef struct _GtkWidget GtkWidget;

namespace toolkit {

class PaintManager;

// On a screen without compositing, gives `window` (a top-level) the shape of the pixels
// `manager` paints at least half opaque at its current client size; does nothing on a
// composited screen or for a skin without transparency.
void ShapeToOpaquePixels(GtkWidget* window, PaintManager& manager);

}  // namespace toolkit

#endif  // UI_TOOLKIT_WINDOW_SHAPE_H_
