// Parsing of the attribute values of skin files. Every parser returns nothing for a malformed
// value, so the caller can log it and keep the previous value.
#ifndef UI_TOOLKIT_SKIN_VALUES_H_
#define UI_TOOLKIT_SKIN_VALUES_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ui/toolkit/geometry.h"

namespace toolkit::values {

// Every number of a skin lies within [-kMaxNumber, kMaxNumber]; a larger one is malformed. Far
// beyond any screen, and far enough from int's ends that a scaled length stays exact.
inline constexpr int kMaxNumber = 1000000;

std::optional<bool> parseBool(std::string_view text);
// A decimal number within kMaxNumber.
std::optional<int> parseInt(std::string_view text);
// "w,h".
std::optional<Size> parseSize(std::string_view text);
// "l,t,r,b".
std::optional<Rect> parseRect(std::string_view text);
// "#AARRGGBB", "#RRGGBB" (opaque); the '#' may be left out.
std::optional<Color> parseColor(std::string_view text);
// `name="value" name2='value'` as used by Default elements and picture values; nothing when
// the list is malformed.
std::optional<std::map<std::string, std::string>> parseAttributeList(std::string_view text);

}  // namespace toolkit::values

#endif  // UI_TOOLKIT_SKIN_VALUES_H_
