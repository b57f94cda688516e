// Owning handles of the cairo, pango and GObject objects the toolkit keeps.
#ifndef UI_TOOLKIT_CAIRO_PTR_H_
#define UI_TOOLKIT_CAIRO_PTR_H_

#include <cairo.h>
#include <glib-object.h>

#include <memory>

namespace toolkit {

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct GObjectDeleter {
  void operator()(gpointer o) const { g_object_unref(o); }
};

using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

}  // namespace toolkit

#endif  // UI_TOOLKIT_CAIRO_PTR_H_
