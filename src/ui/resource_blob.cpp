/*
 * Maps each linked resource id to the byte range the assembly file placed in the executable, and
 * looks ids up by a linear scan of that small table.
 */
#include "ui/resource_blob.h"

#include <cstddef>

// Defined by the generated assembly file that includes the blobs (resources.S).
extern "C" {
extern const char kv_resource_skin_begin[];
extern const char kv_resource_skin_end[];
extern const char kv_resource_icon_begin[];
extern const char kv_resource_icon_end[];
extern const char kv_resource_cjk_font_begin[];
extern const char kv_resource_cjk_font_end[];
}

namespace ui {

namespace {

struct ResourceEntry {
  int id;
  const char* begin;
  const char* end;
};

// The length of each view is end minus begin, so a blob linked with no bytes gives an empty view.
const ResourceEntry kResources[] = {
    {kSkinArchiveResourceId, kv_resource_skin_begin, kv_resource_skin_end},
    {kWindowIconResourceId, kv_resource_icon_begin, kv_resource_icon_end},
    {kCjkFontResourceId, kv_resource_cjk_font_begin, kv_resource_cjk_font_end},
};

}  // namespace

std::string_view findResource(int id) {
  for (const ResourceEntry& entry : kResources) {
    if (entry.id == id)
      return std::string_view(entry.begin, static_cast<size_t>(entry.end - entry.begin));
  }
  // An id not in the table gives the same empty view as an empty blob.
  return {};
}

}  // namespace ui
