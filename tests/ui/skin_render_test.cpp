// Each of the program's skins drawn at scale 1.0 without a display, compared with the picture
// kept in data/. Set KV_REGENERATE_REFERENCE=1 to write the pictures again, and look at them
// before keeping them.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "real_skin_fixture.h"
#include "support/image_compare.h"
#include "ui/toolkit/cairo_ptr.h"
#include "ui/toolkit/skin_render.h"

namespace {

// The pictures lie beside this source file.
std::string referencePath(const std::string& skinFile) {
  std::string name = skinFile;
  std::replace(name.begin(), name.end(), '/', '_');
  name.replace(name.rfind(".xml"), 4, ".png");
  return (std::filesystem::path(__FILE__).parent_path() / "data" / name).string();
}

// The PNG as ARGB32 whatever format it was stored in; null when it cannot be read.
toolkit::CairoSurfacePtr loadPng(const std::string& path) {
  toolkit::CairoSurfacePtr png(cairo_image_surface_create_from_png(path.c_str()));
  if (cairo_surface_status(png.get()) != CAIRO_STATUS_SUCCESS)
    return nullptr;
  toolkit::CairoSurfacePtr argb(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(png.get()),
                                 cairo_image_surface_get_height(png.get())));
  toolkit::CairoPtr cr(cairo_create(argb.get()));
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr.get(), png.get(), 0, 0);
  cairo_paint(cr.get());
  cairo_surface_flush(argb.get());
  return argb;
}

class SkinRenderTest : public testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { skin_ = std::make_unique<ui_testing::RealSkin>(); }
  static void TearDownTestSuite() { skin_.reset(); }

  static std::unique_ptr<ui_testing::RealSkin> skin_;
};

std::unique_ptr<ui_testing::RealSkin> SkinRenderTest::skin_;

// Compares `drawn` with the picture `reference`, writing it first when asked to.
void expectMatchesReference(cairo_surface_t* drawn, const std::string& reference) {
  const char* regenerate = std::getenv("KV_REGENERATE_REFERENCE");
  if (regenerate && std::string(regenerate) == "1") {
    ASSERT_EQ(cairo_surface_write_to_png(drawn, reference.c_str()), CAIRO_STATUS_SUCCESS);
  }
  toolkit::CairoSurfacePtr expected = loadPng(reference);
  ASSERT_TRUE(expected) << reference;
  testing_support::ImageDifference d = testing_support::compareImages(drawn, expected.get());
  EXPECT_LT(d.badShare, 0.01) << reference;
  EXPECT_LT(d.mean, 2.0) << reference;
}

TEST_P(SkinRenderTest, MatchesTheReferencePicture) {
  toolkit::ScaleState scale;
  std::unique_ptr<toolkit::PaintManager> manager = ui_testing::RealSkin::load(GetParam(), scale);
  ASSERT_TRUE(manager);
  toolkit::CairoSurfacePtr drawn = toolkit::RenderToSurface(*manager);
  ASSERT_EQ(cairo_surface_status(drawn.get()), CAIRO_STATUS_SUCCESS);
  // Every skin is drawn at its own window size.
  EXPECT_EQ(cairo_image_surface_get_width(drawn.get()), manager->GetInitSize().cx);
  EXPECT_EQ(cairo_image_surface_get_height(drawn.get()), manager->GetInitSize().cy);
  expectMatchesReference(drawn.get(), referencePath(GetParam()));
}

// The main window once the start checks passed: the licence row and the install button, with
// their pictures, take the waiting text's place. Outside the round corners nothing is drawn.
TEST_F(SkinRenderTest, MainWindowReadyToInstall) {
  toolkit::ScaleState scale;
  std::unique_ptr<toolkit::PaintManager> manager =
      ui_testing::RealSkin::load("mainframe.xml", scale);
  ASSERT_TRUE(manager);
  manager->FindControl("protocoleLayout")->SetVisible(true);
  manager->FindControl("installnowbtn")->SetVisible(true);
  manager->FindControl("installnowbtn")->SetText("立即安装");
  manager->FindControl("preReadyLabel")->SetVisible(false);
  toolkit::CairoSurfacePtr drawn = toolkit::RenderToSurface(*manager);
  ASSERT_EQ(cairo_surface_status(drawn.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(drawn.get())), 0u);
  expectMatchesReference(drawn.get(), referencePath("mainframe_ready.xml"));
}

// "scrollbar.xml" holds only class defaults that other skins include: nothing to draw alone.
INSTANTIATE_TEST_SUITE_P(Skins,
                         SkinRenderTest,
                         testing::Values("mainframe.xml",
                                         "mainframe_xp.xml",
                                         "downloaderbox.xml",
                                         "downloaderErrorBox.xml",
                                         "common/xml_messagebox_noicon.xml",
                                         "common/xml_messageboxex.xml",
                                         "xml_shadowframe.xml",
                                         "xml_to32player.xml"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name = name.substr(name.rfind('/') + 1);
                           name.resize(name.size() - 4);
                           return name;
                         });

}  // namespace
