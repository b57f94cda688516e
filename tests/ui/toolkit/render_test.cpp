// A small skin drawn without a display and compared with reference pictures. Set
// KV_REGENERATE_REFERENCE=1 to write the references again (then look at them before keeping
// them); `kv_skin_render` draws any skin folder the same way.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/image_compare.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/skin_loader.h"
#include "ui/toolkit/skin_render.h"

namespace toolkit {
namespace {

using toolkit_testing::MemoryFiles;

// The prompt label resolves "@prompt" through the lookup the test sets, and the button's picture
// is frame.png from the in-memory files.
constexpr char kSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="240,140" roundcorner="16,16" bkcolor="#FFF4F6FA">
  <Font id="0" name="WenQuanYi Micro Hei" size="12" default="true" />
  <Font id="1" name="WenQuanYi Micro Hei" size="14" bold="true" />
  <Font id="3" name="WenQuanYi Micro Hei" size="18" bold="true" />
  <Font id="4" name="WenQuanYi Micro Hei" size="20" />
  <VerticalLayout inset="10,8,10,10" childpadding="6">
    <Label text="@prompt" font="1" textcolor="#FF202020" height="22" />
    <Label text="空间不足<n>请 &lt;c #2F80ED&gt;清理&lt;/c&gt; 后重试" showhtml="true"
           multiline="true" height="40" align="center" textcolor="#FF606060" />
    <Progress value="60" height="8" bkcolor="#FFDDE3EA" forecolor="#FF2F80ED" />
    <HorizontalLayout height="30">
      <Control />
      <Button text="确定" width="100" textcolor="#FFFFFFFF" align="center"
              normalimage="file='frame.png' corner='6,6,6,6'" />
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

// A 30 x 30 picture: a dark 6-pixel frame around a blue centre.
std::string framePicture() {
  // The whole surface is painted dark, then the 18 by 18 square starting 6 pixels in is filled
  // blue, leaving a 6-pixel frame. That width matches the corner='6,6,6,6' the skin gives the
  // button image.
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 30));
  CairoPtr cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 0.1, 0.2, 0.4);
  cairo_paint(cr.get());
  cairo_set_source_rgb(cr.get(), 0.18, 0.5, 0.93);
  cairo_rectangle(cr.get(), 6, 6, 18, 18);
  cairo_fill(cr.get());
  std::string bytes;
  // cairo hands the PNG over in pieces, and the callback appends each one to the string passed as
  // its closure.
  cairo_surface_write_to_png_stream(
      surface.get(),
      [](void* c, const unsigned char* d, unsigned int n) {
        static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

class RenderTest : public ::testing::TestWithParam<double> {};

TEST_P(RenderTest, MatchesTheReferencePicture) {
  MemoryFiles files;
  files.set("frame.png", framePicture());
  setTextLookup([](const std::string& key) -> std::optional<std::string> {
    return key == "prompt" ? std::optional<std::string>("提示") : std::nullopt;
  });
  ScaleState scale;
  // Above 1.0, scaling is turned on with a font offset of 3. At 1.0 the ScaleState stays as
  // constructed.
  if (GetParam() > 1.0) {
    scale.setEnabled(true);
    scale.setScale(GetParam());
    scale.setFontOffset(3);
  }
  SkinLoader loader;
  auto skin = loader.LoadFromText(kSkin, "render.xml");
  ASSERT_TRUE(skin);
  PaintManager manager(scale);
  manager.AttachSkin(std::move(*skin));
  CairoSurfacePtr drawn = RenderToSurface(manager);
  // The lookup is process-wide and is put back once drawing is done.
  setTextLookup(nullptr);

  // render_100.png serves scale 1.0 and render_150.png serves 1.5, both in KV_TOOLKIT_TEST_DATA.
  std::string reference =
      std::string(KV_TOOLKIT_TEST_DATA) + "/render_" + (GetParam() > 1.0 ? "150" : "100") + ".png";
  const char* regenerate = std::getenv("KV_REGENERATE_REFERENCE");
  // When regenerating, the drawn picture is written over the reference and then read back, so that
  // run compares the picture with itself.
  if (regenerate && std::string(regenerate) == "1") {
    ASSERT_EQ(cairo_surface_write_to_png(drawn.get(), reference.c_str()), CAIRO_STATUS_SUCCESS);
  }
  CairoSurfacePtr expected(cairo_image_surface_create_from_png(reference.c_str()));
  ASSERT_EQ(cairo_surface_status(expected.get()), CAIRO_STATUS_SUCCESS) << reference;
  // Compare as ARGB32 whatever format the PNG loaded as.
  CairoSurfacePtr converted(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(expected.get()),
                                 cairo_image_surface_get_height(expected.get())));
  CairoPtr cr(cairo_create(converted.get()));
  cairo_set_source_surface(cr.get(), expected.get(), 0, 0);
  // SOURCE copies the loaded pixels as they are, alpha included, instead of blending them onto the
  // new surface.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  testing_support::ImageDifference d = testing_support::compareImages(drawn.get(), converted.get());
  // The drawing passes when under 1% of pixels count as bad to compareImages and the mean
  // difference stays under 2.
  EXPECT_LT(d.badShare, 0.01);
  EXPECT_LT(d.mean, 2.0);
  // Outside the round corner the window is transparent.
  cairo_surface_flush(drawn.get());
  // The pixel at (0, 0) lies outside the 16-pixel round corner, so all four of its bytes are zero.
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(drawn.get())), 0u);
}

// Each scale runs as its own test instance against its own reference.
INSTANTIATE_TEST_SUITE_P(Scales, RenderTest, ::testing::Values(1.0, 1.5));

}  // namespace
}  // namespace toolkit
