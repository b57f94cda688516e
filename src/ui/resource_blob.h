// Resources linked into the executable: the skin archive and the window icon, looked up by
// the ids the windows and start-up code use. The bytes are read-only and live as long as the
// process; any thread may look them up.
#ifndef UI_RESOURCE_BLOB_H_
#define UI_RESOURCE_BLOB_H_

#include <string_view>

namespace ui {

// The 7z archive of the skin folder ("ZIPRES" 129).
inline constexpr int kSkinArchiveResourceId = 129;
// The window icon, a PNG.
inline constexpr int kWindowIconResourceId = 108;

// The bytes of resource `id`; empty when no such resource was linked.
std::string_view findResource(int id);

}  // namespace ui

#endif  // UI_RESOURCE_BLOB_H_
