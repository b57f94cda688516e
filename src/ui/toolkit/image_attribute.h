// A picture value of a skin: a plain file name, or "file='x.png' source='l,t,r,b'
// corner='l,t,r,b' dest='l,t,r,b' fade='255'". Lengths are logical (1x picture) pixels.
#ifndef UI_TOOLKIT_IMAGE_ATTRIBUTE_H_
#define UI_TOOLKIT_IMAGE_ATTRIBUTE_H_

#include <optional>
#include <string>

#include "ui/toolkit/geometry.h"

namespace toolkit {

struct ImageAttribute {
  std::string file;  // '/' separators
  std::optional<Rect> source;
  Rect corner;
  std::optional<Rect> dest;
  int fade = 255;
};

// Nothing for an empty or malformed value.
std::optional<ImageAttribute> parseImageAttribute(const std::string& value);

}  // namespace toolkit

#endif  // UI_TOOLKIT_IMAGE_ATTRIBUTE_H_
