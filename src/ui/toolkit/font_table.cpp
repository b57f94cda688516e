/*
 * Maps font numbers to font descriptions and falls back to a 12-pixel default for numbers with no
 * entry.
 */
#include "ui/toolkit/font_table.h"

#include "log/log.h"
#include "ui/toolkit/warn_once.h"

namespace toolkit {

FontTable::FontTable() {
  default_.face = "WenQuanYi Micro Hei";
  default_.size = 12;
}

void FontTable::add(int id, const FontInfo& font) {
  fonts_[id] = font;
}

void FontTable::setDefault(const FontInfo& font, int id) {
  default_ = font;
  defaultId_ = id;
}

const FontInfo& FontTable::get(int id) const {
  auto found = fonts_.find(id);
  if (found != fonts_.end())
    return found->second;
  // Negative ids fall back silently. Each missing non-negative id is logged only once.
  if (id >= 0 && firstTimeSeen("font:" + std::to_string(id)))
    KV_LOG("font %d not registered, the default font is used", id);
  return default_;
}

int FontTable::effectiveId(int id, int fontOffset) const {
  if (id < 0)
    id = defaultId_;
  if (id < 0)
    return -1;
  // Example: id -1, default id 2 and offset 1 give 3. Whether font 3 exists is not checked here.
  return id + fontOffset;
}

}  // namespace toolkit
