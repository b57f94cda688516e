// Test helpers of the toolkit: skin files and pictures served from memory through the
// resource reader, a language lookup from a map, and pictures made on the fly.
#ifndef TESTS_UI_TOOLKIT_TOOLKIT_FIXTURE_H_
#define TESTS_UI_TOOLKIT_TOOLKIT_FIXTURE_H_

#include <cairo.h>

#include <map>
#include <memory>
#include <string>

#include "ui/toolkit/cairo_ptr.h"
#include "ui/toolkit/resource_access.h"

namespace toolkit_testing {

// A PNG of `w` x `h` filled with `argb`.
inline std::string makePng(int w, int h, unsigned int argb) {
  toolkit::CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  toolkit::CairoPtr cr(cairo_create(surface.get()));
  cairo_set_source_rgba(cr.get(), ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
  cairo_paint(cr.get());
  std::string bytes;
  cairo_surface_write_to_png_stream(
      surface.get(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

// Serves `files` to the toolkit for as long as it lives.
class MemoryFiles {
 public:
  explicit MemoryFiles(std::map<std::string, std::string> files = {})
      : files_(std::make_shared<std::map<std::string, std::string>>(std::move(files))) {
    auto files_ref = files_;
    toolkit::setResourceReader([files_ref](const std::string& name) {
      auto found = files_ref->find(name);
      return found == files_ref->end() ? std::string() : found->second;
    });
  }
  ~MemoryFiles() { toolkit::setResourceReader(nullptr); }
  void set(const std::string& name, const std::string& bytes) { (*files_)[name] = bytes; }

 private:
  std::shared_ptr<std::map<std::string, std::string>> files_;
};

}  // namespace toolkit_testing

#endif  // TESTS_UI_TOOLKIT_TOOLKIT_FIXTURE_H_
