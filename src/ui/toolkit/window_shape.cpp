#include "ui/toolkit/window_shape.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "ui/toolkit/cairo_ptr.h"
#include "ui/toolkit/paint_manager.h"

namespace toolkit {

cairo_region_t* RoundedRegion(Size size, Size corner) {
  // The same ellipse quarters the painter clips the window to.
  const double rx = std::clamp(corner.cx / 2.0, 0.0, size.cx / 2.0);
  const double ry = std::clamp(corner.cy / 2.0, 0.0, size.cy / 2.0);
  const int rows = static_cast<int>(std::ceil(ry));
  cairo_rectangle_int_t middle{0, rows, size.cx, size.cy - 2 * rows};
  cairo_region_t* region = cairo_region_create_rectangle(&middle);
  for (int row = 0; row < rows; ++row) {
    // The ellipse's half width at the middle of this row, measured from the corner's centre.
    const double dy = (ry - row - 0.5) / ry;
    const int inset =
        static_cast<int>(std::lround(rx - rx * std::sqrt(std::max(0.0, 1.0 - dy * dy))));
    cairo_rectangle_int_t top{inset, row, size.cx - 2 * inset, 1};
    cairo_rectangle_int_t bottom{inset, size.cy - 1 - row, size.cx - 2 * inset, 1};
    cairo_region_union_rectangle(region, &top);
    cairo_region_union_rectangle(region, &bottom);
  }
  return region;
}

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
  if (!attributes.layered) {
    // Only the round corners are transparent: their shape is known without painting, which
    // keeps the window's first frame as quick as a plain one.
    cairo_region_t* region = RoundedRegion(size, manager.GetRoundCorner());
    gtk_widget_shape_combine_region(window, region);
    cairo_region_destroy(region);
    return;
  }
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
