#include "ui/cjk_font_face.h"

#include <fontconfig/fontconfig.h>

#include <memory>

#include "ui/toolkit/font_table.h"

namespace {

// Used when fontconfig knows no face that covers Simplified Chinese: pango's own fallback then
// still finds a glyph per character.
constexpr char kFallbackFace[] = "Sans";

struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;

}  // namespace

std::string matchCjkFontFace() {
  PatternPtr wanted(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn")));
  if (!wanted)
    return kFallbackFace;
  FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, wanted.get(), &result));
  if (!match || result != FcResultMatch)
    return kFallbackFace;
  FcLangSet* languages = nullptr;  // owned by `match`
  FcChar8* family = nullptr;       // owned by `match`
  if (FcPatternGetLangSet(match.get(), FC_LANG, 0, &languages) != FcResultMatch ||
      FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(kCjkTextLanguage)) ==
          FcLangDifferentLang ||
      FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch ||
      family == nullptr || *family == '\0')
    return kFallbackFace;
  return reinterpret_cast<const char*>(family);
}

std::string cjkFontFace() {
  static const std::string face = matchCjkFontFace();
  return face;
}

void applyCjkFace(toolkit::FontTable& fonts) {
  // The skins number their fonts from 0 without gaps; 64 is far above any of them.
  constexpr int kMaxFontId = 64;
  const std::string face = cjkFontFace();
  fonts.setLanguage(kCjkTextLanguage);
  toolkit::FontInfo base = fonts.defaultFont();
  base.face = face;
  fonts.setDefault(base, fonts.defaultId());
  for (int id = 0; id < kMaxFontId; ++id) {
    if (!fonts.has(id))
      continue;
    toolkit::FontInfo font = fonts.get(id);
    font.face = face;
    fonts.add(id, font);
  }
}
