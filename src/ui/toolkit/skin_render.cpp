/*
 * Renders without a display: the loader builds the skin, and a paint manager under the given scale
 * takes it. The manager lays out if needed and paints its whole client area into an ARGB32 image
 * surface, which is then written out as a PNG.
 */
#include "ui/toolkit/skin_render.h"

#include "log/log.h"
#include "ui/toolkit/skin_loader.h"

namespace toolkit {

CairoSurfacePtr RenderToSurface(PaintManager& manager) {
  manager.LayoutIfNeeded();
  Size size = manager.GetClientSize();
  CairoSurfacePtr surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, size.cx), std::max(1, size.cy)));
  CairoPtr cr(cairo_create(surface.get()));
  manager.Paint(cr.get(), {0, 0, size.cx, size.cy});
  // Flushing makes pending drawing reach the pixel data before the caller reads it or it is
  // written to a file.
  cairo_surface_flush(surface.get());
  return surface;
}

bool RenderSkinToPng(const std::string& skinFile,
                     const ScaleState& scale,
                     const std::string& pngPath) {
  SkinLoader loader;
  std::optional<WindowSkin> skin = loader.Load(skinFile);
  if (!skin)
    return false;
  PaintManager manager(scale);
  manager.AttachSkin(std::move(*skin));
  CairoSurfacePtr surface = RenderToSurface(manager);
  if (cairo_surface_write_to_png(surface.get(), pngPath.c_str()) != CAIRO_STATUS_SUCCESS) {
    KV_LOG("cannot write %s", pngPath.c_str());
    return false;
  }
  return true;
}

}  // namespace toolkit
