// What a control draws with: the cairo context of the frame, the window's fonts and pictures
// and the scale. Lengths handed in are device pixels unless a parameter says logical.
#ifndef UI_TOOLKIT_PAINT_CONTEXT_H_
#define UI_TOOLKIT_PAINT_CONTEXT_H_

#include <cairo.h>

#include <string>

#include "ui/toolkit/font_table.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/picture_cache.h"
#include "ui/toolkit/scale_state.h"

namespace toolkit {

// Adds the rectangle (l, t)-(r, b) with elliptic corners of radii rx, ry to the current path; a
// plain rectangle when either radius is 0.
void AppendRoundedRect(cairo_t* cr, double l, double t, double r, double b, double rx, double ry);

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct TextStyle {
  int fontId = -1;  // the number drawn with (font offset already applied); -1 the default font
  Color color = 0xFF000000;
  HAlign align = HAlign::Left;
  VAlign valign = VAlign::Center;
  bool multiline = false;
  bool markup = false;
  bool endEllipsis = false;
  bool noscale = false;  // the default font (no number) is then not enlarged
};

class PaintContext {
 public:
  // Nothing is owned; all must outlive the context.
  PaintContext(cairo_t* cr, const FontTable& fonts, PictureCache& pictures, const ScaleState& scale)
      : cr_(cr), fonts_(fonts), pictures_(pictures), scale_(scale) {}

  cairo_t* cr() const { return cr_; }
  const ScaleState& scale() const { return scale_; }
  const FontTable& fonts() const { return fonts_; }

  // `round` is the corner ellipse in device pixels.
  void fillRect(const Rect& rect, Color color, Size round = {});
  void strokeRect(const Rect& rect, Color color, int width, Size round = {});
  // Narrows the clip to the (rounded) rectangle.
  void clipRect(const Rect& rect, Size round = {});
  // Draws a picture value into `rect`: nine-slice by its corner, at its dest. False when the
  // value is malformed or the picture missing (both logged once).
  bool drawImage(const std::string& value, const Rect& rect, bool noscale);
  // The corner ellipse (as a `round` above) a picture value shows when drawn into `rect`: its
  // nine-slice corners as drawImage draws them. Empty when the picture is missing or does not
  // cover the whole rectangle (a dest).
  Size pictureRound(const std::string& value, const Rect& rect, bool noscale);
  void drawText(const std::string& text, const Rect& rect, const TextStyle& style);
  // Width and height in device pixels of `text` on one line per paragraph.
  Size measureText(const std::string& text, const TextStyle& style);

 private:
  cairo_t* cr_;
  const FontTable& fonts_;
  PictureCache& pictures_;
  const ScaleState& scale_;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_PAINT_CONTEXT_H_
