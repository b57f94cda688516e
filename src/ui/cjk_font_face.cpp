#include "ui/cjk_font_face.h"

#include <pango/pangocairo.h>

#include <memory>

#include "ui/toolkit/font_table.h"

namespace {

std::string resolveFace() {
  PangoFontMap* map = pango_cairo_font_map_get_default();  // not owned
  std::unique_ptr<PangoContext, decltype(&g_object_unref)> context(
      pango_font_map_create_context(map), &g_object_unref);
  pango_context_set_language(context.get(), pango_language_from_string("zh-cn"));
  std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> wanted(
      pango_font_description_from_string("Sans 12"), &pango_font_description_free);
  PangoFont* font = pango_context_load_font(context.get(), wanted.get());
  if (font == nullptr)
    return "Sans";
  std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> found(
      pango_font_describe(font), &pango_font_description_free);
  g_object_unref(font);
  const char* family = pango_font_description_get_family(found.get());
  return family != nullptr && *family != '\0' ? family : "Sans";
}

}  // namespace

std::string cjkFontFace() {
  static const std::string face = resolveFace();
  return face;
}

void applyCjkFace(toolkit::FontTable& fonts) {
  // The skins number their fonts from 0 without gaps; 64 is far above any of them.
  constexpr int kMaxFontId = 64;
  const std::string face = cjkFontFace();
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
