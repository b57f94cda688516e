// The numbered fonts of one window. Sizes are pixel heights. UI thread only.
#ifndef UI_TOOLKIT_FONT_TABLE_H_
#define UI_TOOLKIT_FONT_TABLE_H_

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace toolkit {

struct FontInfo {
  std::string face;
  int size = 12;  // pixels
  bool bold = false;
  bool underline = false;
  bool italic = false;
  bool operator==(const FontInfo&) const = default;
};

class FontTable {
 public:
  FontTable();

  // Registers or replaces font `id` (0..N).
  void add(int id, const FontInfo& font);
  // The font of controls that name none; `id` is its number when it has one (-1 otherwise).
  void setDefault(const FontInfo& font, int id = -1);

  bool has(int id) const { return fonts_.count(id) != 0; }
  // Font `id`, or the default font when there is no such number.
  const FontInfo& get(int id) const;
  const FontInfo& defaultFont() const { return default_; }
  int defaultId() const { return defaultId_; }

  // The number a control draws with: its own (the default's when -1), plus the font offset
  // when the control scales. -1 when it has no number at all.
  int effectiveId(int id, int fontOffset) const;

  // The language of the texts drawn with these fonts, as a tag such as "zh-cn": the shaper picks
  // that language's glyph forms (Han characters differ between Chinese, Japanese and Korean
  // faces). Empty: the process locale's language.
  void setLanguage(std::string tag) { language_ = std::move(tag); }
  const std::string& language() const { return language_; }

 private:
  std::map<int, FontInfo> fonts_;
  FontInfo default_;
  int defaultId_ = -1;
  std::string language_;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_FONT_TABLE_H_
