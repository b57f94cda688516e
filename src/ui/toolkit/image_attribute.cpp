/*
 * Parses a picture attribute, which is either a bare file name or a key=value list (file, source,
 * corner, dest, fade). Any unknown key or unparsable value rejects the whole attribute.
 */
#include "ui/toolkit/image_attribute.h"

#include <algorithm>

#include "ui/toolkit/skin_values.h"

namespace toolkit {

std::optional<ImageAttribute> parseImageAttribute(const std::string& value) {
  ImageAttribute attr;
  // Without '=', the whole value is the file name, as in "img/btn.png".
  if (value.find('=') == std::string::npos) {
    attr.file = value;
  } else {
    auto list = values::parseAttributeList(value);
    if (!list)
      return std::nullopt;
    for (const auto& [key, text] : *list) {
      if (key == "file") {
        attr.file = text;
      } else if (key == "source") {
        attr.source = values::parseRect(text);
        if (!attr.source)
          return std::nullopt;
      } else if (key == "corner") {
        auto r = values::parseRect(text);
        if (!r)
          return std::nullopt;
        attr.corner = *r;
      } else if (key == "dest") {
        attr.dest = values::parseRect(text);
        if (!attr.dest)
          return std::nullopt;
      } else if (key == "fade") {
        auto f = values::parseInt(text);
        if (!f)
          return std::nullopt;
        // Out-of-range fades are clamped: 300 becomes 255 and -5 becomes 0.
        attr.fade = std::clamp(*f, 0, 255);
      } else {
        return std::nullopt;
      }
    }
  }
  // Backslashes become slashes, so "a\b.png" becomes "a/b.png". A list that set no file is
  // rejected below.
  std::replace(attr.file.begin(), attr.file.end(), '\\', '/');
  if (attr.file.empty())
    return std::nullopt;
  return attr;
}

}  // namespace toolkit
