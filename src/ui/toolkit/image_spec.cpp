/*
 * Turns a skin picture value into an ImageSpec. A value without '=' is taken whole as the file
 * name. Otherwise each key of the attribute list fills one field, and an unknown key or an
 * unparsable rect or number rejects the whole value.
 */
#include "ui/toolkit/image_spec.h"

#include <algorithm>

#include "ui/toolkit/skin_values.h"

namespace toolkit {

std::optional<ImageSpec> parseImageSpec(const std::string& value) {
  ImageSpec spec;
  if (value.find('=') == std::string::npos) {
    spec.file = value;
  } else {
    auto list = values::parseAttributeList(value);
    if (!list)
      return std::nullopt;
    for (const auto& [key, text] : *list) {
      if (key == "file") {
        spec.file = text;
      } else if (key == "source") {
        spec.source = values::parseRect(text);
        if (!spec.source)
          return std::nullopt;
      } else if (key == "corner") {
        auto r = values::parseRect(text);
        if (!r)
          return std::nullopt;
        spec.corner = *r;
      } else if (key == "dest") {
        spec.dest = values::parseRect(text);
        if (!spec.dest)
          return std::nullopt;
      } else if (key == "fade") {
        auto f = values::parseInt(text);
        if (!f)
          return std::nullopt;
        // An out-of-range fade is clamped rather than rejected: "300" gives 255 and "-5" gives 0.
        spec.fade = std::clamp(*f, 0, 255);
      } else {
        return std::nullopt;
      }
    }
  }
  // Backslashes become '/' before the empty check, so a keyed value with no "file" key is still
  // rejected below.
  std::replace(spec.file.begin(), spec.file.end(), '\\', '/');
  if (spec.file.empty())
    return std::nullopt;
  return spec;
}

}  // namespace toolkit
