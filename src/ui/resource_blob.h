// Resources linked into the executable: the skin archive, the window icon and the CJK font,
// looked up by the ids the windows and start-up code use. The bytes are read-only and live as
// long as the process; any thread may look them up.
#ifndef UI_RESOURCE_BLOB_H_
#define UI_RESOURCE_BLOB_H_

#include <string_view>

namespace ui {

// The 7z archive of the skin folder ("ZIPRES" 129).
inline constexpr int kSkinArchiveResourceId = 129;
// The window icon, a PNG.
inline constexpr int kWindowIconResourceId = 108;
// A TrueType subset of a CJK font holding every character of the windows' texts, for desktops
// without an installed CJK font (ui/cjk_font_face.h).
inline constexpr int kCjkFontResourceId = 130;

// The bytes of resource `id`; empty when no such resource was linked.
std::string_view findResource(int id);

}  // namespace ui

#endif  // UI_RESOURCE_BLOB_H_
