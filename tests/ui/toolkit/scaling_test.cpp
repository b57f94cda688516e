// The picture rule and the font offset under scaling.
#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui/toolkit/label_ui.h"
#include "ui/toolkit/picture_cache.h"

namespace toolkit {
namespace {

using toolkit_testing::makePng;
using toolkit_testing::MemoryFiles;

// The two colours tell which file was decoded: kPlain fills the plain pictures, and kDouble only
// the enlarge200 copy.
constexpr unsigned kPlain = 0xFFFF0000;
constexpr unsigned kDouble = 0xFF0000FF;

// A factor of 0 or less gives an unscaled ScaleState. Otherwise the font offset steps with the
// factor: 6 from 2.0, 3 from 1.5, and 0 below that, so 1.25 gets 0.
ScaleState scaledBy(double factor) {
  ScaleState s;
  if (factor > 0) {
    s.setEnabled(true);
    s.setScale(factor);
    s.setFontOffset(factor >= 2.0 ? 6 : factor >= 1.5 ? 3 : 0);
  }
  return s;
}

// Reads the top-left pixel, after a flush so that pending drawing is in memory.
unsigned pixel(const Picture& p) {
  cairo_surface_flush(p.surface.get());
  return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(p.surface.get()));
}

TEST(ScalingTest, PictureRuleSizes) {
  MemoryFiles files({{"pic.png", makePng(100, 50, kPlain)},
                     {"enlarge200/pic.png", makePng(200, 100, kDouble)},
                     {"plain.png", makePng(100, 50, kPlain)}});
  struct Case {
    double factor;  // 0: scaling off
    bool noscale;
    const char* file;
    int w, h;
    unsigned color;
  } cases[] = {
      {1.5, false, "pic.png", 150, 75, kDouble},   // 2x copy reduced to 0.75
      {1.5, false, "plain.png", 150, 75, kPlain},  // plain one enlarged by 1.5
      {2.0, false, "pic.png", 200, 100, kDouble},  // 2x copy as it is
      {2.0, false, "plain.png", 200, 100, kPlain},
      {2.0, true, "pic.png", 100, 50, kPlain},  // opted out: plain name, never resized
      {0, false, "pic.png", 100, 50, kPlain},   // scaling off
  };
  // Each case builds its own ScaleState and cache, so no picture decoded in one case carries into
  // the next.
  for (const Case& c : cases) {
    ScaleState scale = scaledBy(c.factor);
    PictureCache cache(scale);
    const Picture* p = cache.get(c.file, c.noscale);
    ASSERT_NE(p, nullptr) << c.file;
    EXPECT_EQ(p->width, c.w) << c.factor << " " << c.file;
    EXPECT_EQ(p->height, c.h) << c.factor << " " << c.file;
    EXPECT_EQ(pixel(*p), c.color) << c.factor << " " << c.file;
  }
}

// Font 2 plus the offset: 3 at 1.5 gives 5 and 6 at 2.0 gives 8, while noscale keeps 2.
TEST(ScalingTest, LabelFontGetsTheOffset) {
  CLabelUI label;
  label.SetAttribute("font", "2");
  EXPECT_EQ(label.GetDrawFont(scaledBy(0)), 2);
  EXPECT_EQ(label.GetDrawFont(scaledBy(1.5)), 5);
  EXPECT_EQ(label.GetDrawFont(scaledBy(2.0)), 8);
  label.SetAttribute("noscale", "true");
  EXPECT_EQ(label.GetDrawFont(scaledBy(2.0)), 2);
}

// 5 x 1.5 = 7.5 truncates to 7, and -7.5 to -7. In the rectangle, 1.5, 4.5 and 7.5 become 1, 4 and
// 7, and 444 x 1.5 = 666 exactly.
TEST(ScalingTest, LengthsTruncateTowardZero) {
  ScaleState s = scaledBy(1.5);
  EXPECT_EQ(s.scale(5), 7);
  EXPECT_EQ(s.scale(-5), -7);
  EXPECT_EQ(s.scale(Rect{1, 3, 5, 444}), (Rect{1, 4, 7, 666}));
  EXPECT_EQ(scaledBy(0).scale(5), 5);
}

}  // namespace
}  // namespace toolkit
