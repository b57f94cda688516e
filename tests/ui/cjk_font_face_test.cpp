// The windows' face comes from fontconfig's match for Simplified Chinese, whatever CJK face the
// system has, and never a Latin-only face that would draw Chinese as boxes: without one the
// program adds its own font.
#include "ui/cjk_font_face.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "system/glib_ptr.h"
#include "ui/main_frame_texts.h"
#include "ui/resource_blob.h"
#include "ui/toolkit/font_table.h"

namespace {

// Makes a configuration that knows only the fonts under `fontFolder` the current one.
bool useOnlyFontsIn(const std::string& fontFolder, const std::string& scratch) {
  const std::string file = scratch + "/fonts.conf";
  std::ofstream(file) << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << fontFolder
                      << "</dir>\n  <cachedir>" << scratch << "/cache</cachedir>\n</fontconfig>\n";
  FcConfig* config = FcConfigCreate();
  if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
      !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    return false;
  }
  const bool set = FcConfigSetCurrent(config);
  FcConfigDestroy(config);  // the current configuration keeps its own reference
  return set;
}

// The characters of `text` pango finds no glyph for (drawn as boxes) in `face`, laid out as the
// windows do: with the default font map, in Simplified Chinese.
int boxesIn(const std::string& face, const char* text) {
  utility::GObjectPtr<PangoContext> context(
      pango_font_map_create_context(pango_cairo_font_map_get_default()));
  pango_context_set_language(context.get(), pango_language_from_string(kCjkTextLanguage));
  utility::GObjectPtr<PangoLayout> layout(pango_layout_new(context.get()));
  std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> font(
      pango_font_description_new(), &pango_font_description_free);
  pango_font_description_set_family(font.get(), face.c_str());
  pango_font_description_set_absolute_size(font.get(), 14 * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  pango_layout_set_text(layout.get(), text, -1);
  return pango_layout_get_unknown_glyphs_count(layout.get());
}

int applicationFonts() {
  const FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetApplication);
  return fonts != nullptr ? fonts->nfont : 0;
}

class CjkFontFaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-fonts-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override {
    FcConfigSetCurrent(nullptr);  // back to the system's configuration for later tests
    std::system(("rm -rf '" + scratch_ + "'").c_str());
  }
  std::string scratch_;
};

TEST_F(CjkFontFaceTest, TakesTheInstalledCjkFaceAndRefusesALatinOnlyMatch) {
  const struct {
    const char* label;
    const char* fontFolder;
    const char* face;
  } cases[] = {
      {"CJK face installed", "/usr/share/fonts/truetype/wqy", "WenQuanYi Micro Hei"},
      {"Latin faces only", "/usr/share/fonts/truetype/dejavu", "Sans"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(useOnlyFontsIn(c.fontFolder, scratch_));
    EXPECT_EQ(matchCjkFontFace().rfind(c.face, 0), 0u) << matchCjkFontFace();
  }
}

// In this order on purpose: pango's font map is made in the first case, under another
// configuration, so the second only draws without boxes when pango is told of the added font.
TEST_F(CjkFontFaceTest, AddsTheLinkedFontOnlyWhenNoInstalledFaceCoversChinese) {
  enum class Drawn { kBoxes, kGlyphs, kNotChecked };
  const std::string_view linked = ui::findResource(ui::kCjkFontResourceId);
  ASSERT_FALSE(linked.empty());
  const struct {
    const char* label;
    const char* fontFolder;
    std::string_view font;
    bool added;
    const char* face;
    Drawn drawn;
  } cases[] = {
      {"Latin faces only, no font linked",
       "/usr/share/fonts/truetype/dejavu",
       {},
       false,
       "Sans",
       Drawn::kBoxes},
      {"Latin faces only", "/usr/share/fonts/truetype/dejavu", linked, true, "WenQuanYi Micro Hei",
       Drawn::kGlyphs},
      {"CJK face installed", "/usr/share/fonts/truetype/wqy", linked, false, "WenQuanYi Micro Hei",
       Drawn::kNotChecked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(useOnlyFontsIn(c.fontFolder, scratch_));
    const CjkFaceChoice choice = chooseCjkFace(c.font);
    EXPECT_EQ(choice.face, c.face);
    EXPECT_EQ(choice.embedded != nullptr, c.added);
    EXPECT_EQ(applicationFonts(), c.added ? 1 : 0);
    if (choice.embedded) {
      struct stat info {};
      ASSERT_EQ(stat(choice.embedded->path().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    const std::string text =
        std::string(main_frame_texts::kProductDisplayName) + main_frame_texts::kSlowDiskWait;
    if (c.drawn != Drawn::kNotChecked) {
      EXPECT_EQ(boxesIn(choice.face, text.c_str()) > 0, c.drawn == Drawn::kBoxes);
    }
  }
}

TEST(CjkFaceTableTest, EveryFontTakesTheFaceAndTheTextsAreChinese) {
  toolkit::FontTable fonts;
  fonts.setDefault({"Microsoft YaHei UI", 12, false, false, false}, 0);
  fonts.add(0, {"Microsoft YaHei UI", 12, false, false, false});
  fonts.add(3, {"Microsoft YaHei UI", 18, true, false, false});
  applyCjkFace(fonts);
  EXPECT_EQ(fonts.language(), kCjkTextLanguage);
  EXPECT_EQ(fonts.defaultFont().face, cjkFontFace());
  const toolkit::FontInfo bold = fonts.get(3);
  EXPECT_EQ(bold.face, cjkFontFace());
  EXPECT_EQ(bold.size, 18);
  EXPECT_TRUE(bold.bold);
}

}  // namespace
