// Draws a skin into an image without a display: the same layout and painting a window does.
// UI thread only (or any one thread when no window exists).
#ifndef UI_TOOLKIT_SKIN_RENDER_H_
#define UI_TOOLKIT_SKIN_RENDER_H_

#include <string>

#include "ui/toolkit/cairo_ptr.h"
#include "ui/toolkit/paint_manager.h"

namespace toolkit {

// The manager's window at its current client size, as an ARGB32 surface.
CairoSurfacePtr RenderToSurface(PaintManager& manager);

// Loads `skinFile` through the resource reader and the process factory, lays it out at its
// skin size under `scale` and writes a PNG. False (logged) when the skin or the file fails.
bool RenderSkinToPng(const std::string& skinFile,
                     const ScaleState& scale,
                     const std::string& pngPath);

}  // namespace toolkit

#endif  // UI_TOOLKIT_SKIN_RENDER_H_
