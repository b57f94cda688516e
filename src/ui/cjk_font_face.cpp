#include "ui/cjk_font_face.h"

#include <fontconfig/fontconfig.h>

#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "ui/resource_blob.h"
#include "ui/toolkit/font_table.h"

namespace {

// Used when no face covering Simplified Chinese is installed and the program's own could not be
// added: pango's fallback then still looks for a glyph per character.
constexpr char kFallbackFace[] = "Sans";

struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;

std::optional<std::string> installedCjkFace() {
  PatternPtr wanted(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn")));
  if (!wanted)
    return std::nullopt;
  FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, wanted.get(), &result));
  if (!match || result != FcResultMatch)
    return std::nullopt;
  FcLangSet* languages = nullptr;  // owned by `match`
  FcChar8* family = nullptr;       // owned by `match`
  if (FcPatternGetLangSet(match.get(), FC_LANG, 0, &languages) != FcResultMatch ||
      FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(kCjkTextLanguage)) ==
          FcLangDifferentLang ||
      FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch ||
      family == nullptr || *family == '\0')
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(family));
}

std::future<std::optional<std::string>>& pendingLookup() {
  static std::future<std::optional<std::string>> lookup;
  return lookup;
}

CjkFaceChoice chooseGiven(std::optional<std::string> installed, std::string_view embeddedFont) {
  if (installed)
    return {std::move(*installed), nullptr};
  std::unique_ptr<ui::EmbeddedFont> embedded = ui::EmbeddedFont::add(embeddedFont);
  if (!embedded)
    return {kFallbackFace, nullptr};
  std::string face = embedded->family();
  return {std::move(face), std::move(embedded)};
}

}  // namespace

void startCjkFontFaceLookup() {
  std::future<std::optional<std::string>>& lookup = pendingLookup();
  // Where no thread can be made the lookup runs deferred, on the first cjkFontFace().
  if (!lookup.valid())
    lookup = std::async(std::launch::async | std::launch::deferred, &installedCjkFace);
}

std::string matchCjkFontFace() {
  return installedCjkFace().value_or(kFallbackFace);
}

CjkFaceChoice chooseCjkFace(std::string_view embeddedFont) {
  return chooseGiven(installedCjkFace(), embeddedFont);
}

std::string cjkFontFace() {
  static const CjkFaceChoice choice = [] {
    std::future<std::optional<std::string>>& lookup = pendingLookup();
    std::optional<std::string> installed = lookup.valid() ? lookup.get() : installedCjkFace();
    // Adding the program's own font stays on this thread: pango's font map is the UI thread's.
    return chooseGiven(std::move(installed), ui::findResource(ui::kCjkFontResourceId));
  }();
  return choice.face;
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
