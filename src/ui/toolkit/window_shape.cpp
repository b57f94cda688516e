#include "ui/toolkit/window_shape.h"

#include <gtk/gtk.h>

#include "ui/toolkit/cairo_ptr.h"
#include "ui/toolkit/paint_manager.h"

namespace toolkit {

void ShapeToOpaquePixels(GtkWidget* window, PaintManager& manager) {
  if (!window || gdk_screen_is_composited(gtk_widget_get_screen(window)))
    return;
  const WindowAttributes& attributes = manager.GetWindowAttributes();
  const Size corner = attributes.roundCorner;
  if (!attributes.layered && corner.cx == 0 && corner.cy == 0)
    return;
  const Size size = manager.GetClientSize();
  if (size.cx <= 0 || size.cy <= 0)
    return;
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.cx, size.cy));
  {
    CairoPtr cr(cairo_create(surface.get()));
    manager.Paint(cr.get(), {0, 0, size.cx, size.cy});
  }
  cairo_region_t* region = gdk_cairo_region_create_from_surface(surface.get());
  gtk_widget_shape_combine_region(window, region);
  cairo_region_destroy(region);
}

}  // namespace toolkit
