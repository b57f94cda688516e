// The windows' face comes from fontconfig's match for Simplified Chinese, whatever CJK face the
// system has, and never a Latin-only face that would draw Chinese as boxes.
#include "ui/cjk_font_face.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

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
