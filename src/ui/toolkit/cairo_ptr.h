// Owning handles of the cairo, pango and GObject objects the toolkit keeps.
#ifndef UI_TOOLKIT_CAIRO_PTR_H_
#define UI_TOOLKIT_CAIRO_PTR_H_

#include <cairo.h>

#include <memory>

#include "system/glib_ptr.h"

namespace toolkit {

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
// The toolkit's spelling of the one GObject owner (kv_ui_toolkit links kv_system).
template <typename T>
using GObjectPtr = utility::GObjectPtr<T>;

}  // namespace toolkit

#endif  // UI_TOOLKIT_CAIRO_PTR_H_
