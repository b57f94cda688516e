/*
 * Implements PaintContext's drawing on cairo and pango. Colours are ARGB words split into
 * channels, and rectangles may carry elliptic corners. Pictures are drawn as nine patches cut from
 * the picture's own pixels, and text goes through a pango layout built from the font table.
 * drawText and measureText share makeLayout, so measuring uses the same font, language and markup
 * as drawing. The source and corner lengths of a picture value are multiplied by the picture's
 * density, while dest offsets use the scale state unless noscale is set.
 */
#include "ui/toolkit/paint_context.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "log/log.h"
#include "ui/toolkit/image_attribute.h"
#include "ui/toolkit/text_markup.h"
#include "ui/toolkit/warn_once.h"

namespace toolkit {
namespace {

void setColor(cairo_t* cr, Color c) {
  // The layout is 0xAARRGGBB. For example, 0x80FF0000 gives full red at alpha 128/255.
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                        (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
}

void pathRect(cairo_t* cr, const Rect& r, Size round) {
  // round is the full size of the corner ellipse, so half of it is the radius, capped at half the
  // rectangle. For example, round 20x20 on a rectangle 10 high gives radii 10 and 5.
  AppendRoundedRect(cr, r.left, r.top, r.right, r.bottom, std::min(round.cx / 2.0, r.width() / 2.0),
                    std::min(round.cy / 2.0, r.height() / 2.0));
}

// Draws the part `src` of the surface stretched over `dst`.
void drawPatch(cairo_t* cr,
               cairo_surface_t* surface,
               const Rect& src,
               const Rect& dst,
               double alpha) {
  // Zero-size patches, such as absent nine-slice corners, are skipped; this also keeps the scale
  // below from dividing by zero.
  if (src.empty() || dst.empty())
    return;
  cairo_save(cr);
  cairo_rectangle(cr, dst.left, dst.top, dst.width(), dst.height());
  cairo_clip(cr);
  // Maps src onto dst after clipping to dst. For example, src 0,0-10,10 drawn into 100,100-140,120
  // is scaled by 4 and 2.
  cairo_translate(cr, dst.left, dst.top);
  cairo_scale(cr, static_cast<double>(dst.width()) / src.width(),
              static_cast<double>(dst.height()) / src.height());
  cairo_set_source_surface(cr, surface, -src.left, -src.top);
  // With PAD, samples just outside the source repeat its edge pixels instead of reading as
  // transparent.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

int scaled(double density, int v) {
  // Truncates toward zero. For example, density 1.5 turns 5 into 7.
  return static_cast<int>(v * density);
}

}  // namespace

void AppendRoundedRect(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  // Each entry is a corner centre and a start angle. The arcs run clockwise in cairo's y-down
  // space from the top-right corner, and each arc is joined to the previous one by a straight
  // line.
  const double corners[4][3] = {{r - rx, t + ry, -M_PI / 2},
                                {r - rx, b - ry, 0},
                                {l + rx, b - ry, M_PI / 2},
                                {l + rx, t + ry, M_PI}};
  // Starts a new sub-path so the first arc is not joined to an earlier current point.
  cairo_new_sub_path(cr);
  for (const auto& c : corners) {
    // Points are stored as they are added, so restoring the transform keeps the arc and only drops
    // this corner's scale.
    cairo_save(cr);
    cairo_translate(cr, c[0], c[1]);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, c[2], c[2] + M_PI / 2);
    cairo_restore(cr);
  }
  cairo_close_path(cr);
}

void PaintContext::fillRect(const Rect& rect, Color color, Size round) {
  // A fully transparent colour or an empty rectangle draws nothing.
  if ((color >> 24) == 0 || rect.empty())
    return;
  setColor(cr_, color);
  pathRect(cr_, rect, round);
  cairo_fill(cr_);
}

void PaintContext::clipRect(const Rect& rect, Size round) {
  pathRect(cr_, rect, round);
  cairo_clip(cr_);
}

void PaintContext::strokeRect(const Rect& rect, Color color, int width, Size round) {
  if ((color >> 24) == 0 || width <= 0 || rect.empty())
    return;
  setColor(cr_, color);
  cairo_set_line_width(cr_, width);
  // A stroke is centred on its path, so the path is moved inward by half the width and shrunk by
  // the width. For example, a 2-pixel border on 0,0-100,50 runs along 1,1-99,49 and covers exactly
  // the rectangle.
  double half = width / 2.0;
  Rect inner = rect;
  cairo_save(cr_);
  cairo_translate(cr_, half, half);
  inner.right -= width;
  inner.bottom -= width;
  pathRect(cr_, inner, round);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

bool PaintContext::drawImage(const std::string& value, const Rect& rect, bool noscale) {
  // An empty value has nothing to draw and counts as success.
  if (value.empty())
    return true;
  std::optional<ImageAttribute> attr = parseImageAttribute(value);
  if (!attr) {
    // Logged once per distinct value, not on every paint.
    if (firstTimeSeen("image:" + value))
      KV_LOG("malformed picture value: %s", value.c_str());
    return false;
  }
  const Picture* picture = pictures_.get(attr->file, noscale);
  if (!picture)
    return false;
  double d = picture->density;
  Rect src{0, 0, picture->width, picture->height};
  if (attr->source) {
    // source is logical, and density converts it to the picture's pixels. For example, density 2
    // turns 0,0,16,16 into 0,0,32,32. Right and bottom are cut at the picture's size.
    src = {scaled(d, attr->source->left), scaled(d, attr->source->top),
           scaled(d, attr->source->right), scaled(d, attr->source->bottom)};
    src.right = std::min(src.right, picture->width);
    src.bottom = std::min(src.bottom, picture->height);
  }
  Rect dst = rect;
  if (attr->dest) {
    auto s = [&](int v) { return noscale ? v : scale_.scale(v); };
    // dest offsets are relative to rect's top-left corner.
    dst = {rect.left + s(attr->dest->left), rect.top + s(attr->dest->top),
           rect.left + s(attr->dest->right), rect.top + s(attr->dest->bottom)};
  }
  // Corners are measured in picture pixels and, after clamping, used at the same size in the
  // destination, so the four corner patches are never stretched.
  Rect c{scaled(d, attr->corner.left), scaled(d, attr->corner.top), scaled(d, attr->corner.right),
         scaled(d, attr->corner.bottom)};
  // Corners never take more than the destination offers.
  c.left = std::min(c.left, dst.width() / 2);
  c.right = std::min(c.right, dst.width() - c.left);
  c.top = std::min(c.top, dst.height() / 2);
  c.bottom = std::min(c.bottom, dst.height() - c.top);
  double alpha = attr->fade / 255.0;
  // Four cut positions per axis give three by three patches: corners keep their size, edges
  // stretch along one axis and the centre along both.
  const int sx[4] = {src.left, src.left + c.left, src.right - c.right, src.right};
  const int sy[4] = {src.top, src.top + c.top, src.bottom - c.bottom, src.bottom};
  const int dx[4] = {dst.left, dst.left + c.left, dst.right - c.right, dst.right};
  const int dy[4] = {dst.top, dst.top + c.top, dst.bottom - c.bottom, dst.bottom};
  cairo_surface_t* surface = picture->surface.get();
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      drawPatch(cr_, surface, {sx[col], sy[row], sx[col + 1], sy[row + 1]},
                {dx[col], dy[row], dx[col + 1], dy[row + 1]}, alpha);
    }
  }
  return true;
}

Size PaintContext::pictureRound(const std::string& value, const Rect& rect, bool noscale) {
  std::optional<ImageAttribute> attr = parseImageAttribute(value);
  // With a dest, the picture does not cover the whole rectangle, so there is no rounding. Only the
  // left and top corners are used, doubled so that pathRect's halving yields them back as radii.
  if (!attr || attr->dest)
    return {};
  const Picture* picture = pictures_.get(attr->file, noscale);
  if (!picture)
    return {};
  const double d = picture->density;
  const int x = std::min(scaled(d, attr->corner.left), rect.width() / 2);
  const int y = std::min(scaled(d, attr->corner.top), rect.height() / 2);
  return {2 * x, 2 * y};
}

namespace {

GObjectPtr<PangoLayout> makeLayout(cairo_t* cr,
                                   const std::string& text,
                                   const TextStyle& style,
                                   const FontTable& fonts,
                                   const ScaleState& scale) {
  GObjectPtr<PangoLayout> layout(pango_cairo_create_layout(cr));
  if (!fonts.language().empty()) {
    // The layout has a context of its own (pango_cairo_create_layout), so this touches no other.
    pango_context_set_language(pango_layout_get_context(layout.get()),
                               pango_language_from_string(fonts.language().c_str()));
    // Makes the layout pick up the changed language.
    pango_layout_context_changed(layout.get());
  }
  FontInfo font;
  // An explicit fontId already has the offset applied.
  if (style.fontId >= 0) {
    font = fonts.get(style.fontId);
  } else if (fonts.defaultId() >= 0) {
    // The default font has a number: it follows the font offset like a named one.
    font = fonts.get(fonts.effectiveId(-1, style.noscale ? 0 : scale.fontOffset()));
  } else {
    // An unnumbered default font is enlarged here by the scale unless noscale is set.
    font = fonts.defaultFont();
    if (!style.noscale)
      font.size = scale.scale(font.size);
  }
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.face.c_str());
  // Absolute size, in device units multiplied by PANGO_SCALE.
  pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout.get(), desc);
  // The layout keeps its own copy of the description, so this one is freed here.
  pango_font_description_free(desc);
  if (font.underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);
  }
  if (style.markup)
    pango_layout_set_markup(layout.get(), toPangoMarkup(parseTextMarkup(text)).c_str(), -1);
  else
    pango_layout_set_text(layout.get(), text.c_str(), -1);
  return layout;
}

}  // namespace

void PaintContext::drawText(const std::string& text, const Rect& rect, const TextStyle& style) {
  if (text.empty() || rect.empty())
    return;
  GObjectPtr<PangoLayout> layout = makeLayout(cr_, text, style, fonts_, scale_);
  PangoAlignment align = style.align == HAlign::Left     ? PANGO_ALIGN_LEFT
                         : style.align == HAlign::Center ? PANGO_ALIGN_CENTER
                                                         : PANGO_ALIGN_RIGHT;
  pango_layout_set_alignment(layout.get(), align);
  int x = rect.left;
  if (style.multiline) {
    // Widths are in pango units. Multiline wraps at words and falls back to characters, while
    // endEllipsis cuts a single line with an ellipsis at its end.
    pango_layout_set_width(layout.get(), rect.width() * PANGO_SCALE);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  } else if (style.endEllipsis) {
    pango_layout_set_width(layout.get(), rect.width() * PANGO_SCALE);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  }
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout.get(), &w, &h);
  // For example, centred text 40 wide in a rectangle 100 wide starts at left + 30.
  if (!style.multiline && !style.endEllipsis) {
    // Unbounded lines: place the block itself; pango aligns its lines inside it.
    if (style.align == HAlign::Center)
      x = rect.left + (rect.width() - w) / 2;
    else if (style.align == HAlign::Right)
      x = rect.right - w;
  }
  int y = rect.top;
  // Vertical placement applies in every mode. Text taller than the rectangle starts above it and
  // is cut by the clip below.
  if (style.valign == VAlign::Center)
    y = rect.top + (rect.height() - h) / 2;
  else if (style.valign == VAlign::Bottom)
    y = rect.bottom - h;
  cairo_save(cr_);
  cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
  // Clips to rect so overflowing text is not drawn outside it.
  cairo_clip(cr_);
  setColor(cr_, style.color);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout.get());
  cairo_restore(cr_);
}

Size PaintContext::measureText(const std::string& text, const TextStyle& style) {
  // No width is set on this layout, so nothing wraps or is ellipsized while measuring.
  GObjectPtr<PangoLayout> layout = makeLayout(cr_, text, style, fonts_, scale_);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout.get(), &w, &h);
  return {w, h};
}

}  // namespace toolkit
