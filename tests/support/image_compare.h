// Compares two ARGB32 cairo image surfaces for the reference-picture tests.
#ifndef TESTS_SUPPORT_IMAGE_COMPARE_H_
#define TESTS_SUPPORT_IMAGE_COMPARE_H_

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace testing_support {

// Share of pixels with a channel off by more than 64, and the mean channel difference; both
// at their worst when the sizes differ or a picture is empty.
struct ImageDifference {
  double badShare = 1.0;
  double mean = 255.0;
};

inline ImageDifference compareImages(cairo_surface_t* a, cairo_surface_t* b) {
  const int w = cairo_image_surface_get_width(a);
  const int h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b) || w == 0 ||
      h == 0)
    return {};
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  long bad = 0;
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    auto* pa = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) +
                                                 y * cairo_image_surface_get_stride(a));
    auto* pb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) +
                                                 y * cairo_image_surface_get_stride(b));
    for (int x = 0; x < w; ++x) {
      int worst = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        int d = std::abs(static_cast<int>((pa[x] >> shift) & 0xFF) -
                         static_cast<int>((pb[x] >> shift) & 0xFF));
        worst = std::max(worst, d);
        sum += d;
      }
      bad += worst > 64;
    }
  }
  return {static_cast<double>(bad) / (static_cast<double>(w) * h), sum / (4.0 * w * h)};
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_IMAGE_COMPARE_H_
