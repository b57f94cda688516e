// The text markup of labels with showhtml: "<c RRGGBB>" ... "</c>" (or "<c>") colours a run,
// "<n>" breaks the line, "<b>" ... "</b>" is bold. Anything else is plain text.
#ifndef UI_TOOLKIT_TEXT_MARKUP_H_
#define UI_TOOLKIT_TEXT_MARKUP_H_

#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit/geometry.h"

namespace toolkit {

struct TextRun {
  std::string text;            // UTF-8; a line break is a run holding "\n"
  std::optional<Color> color;  // nothing: the control's text colour
  bool bold = false;
  bool operator==(const TextRun&) const = default;
};

std::vector<TextRun> parseTextMarkup(const std::string& text);

// The runs as pango markup (escaped), colours as foreground spans.
std::string toPangoMarkup(const std::vector<TextRun>& runs);

}  // namespace toolkit

#endif  // UI_TOOLKIT_TEXT_MARKUP_H_
