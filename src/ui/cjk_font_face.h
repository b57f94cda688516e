// The face the windows draw Chinese with: the skins name a Windows face ("Microsoft YaHei UI"),
// this system has whatever CJK fonts are installed. UI thread only.
#ifndef UI_CJK_FONT_FACE_H_
#define UI_CJK_FONT_FACE_H_

#include <memory>
#include <string>
#include <string_view>

#include "ui/embedded_font.h"

// The language the windows' texts are in (toolkit::FontTable::setLanguage): the shaper then
// draws Han characters in their Simplified Chinese forms.
inline constexpr char kCjkTextLanguage[] = "zh-cn";

// The family fontconfig matches for a sans-serif face in Simplified Chinese (for example
// "WenQuanYi Micro Hei" or "Noto Sans CJK SC", whichever the user's configuration prefers). When
// no installed face covers the language (an English desktop without CJK fonts), the program's
// own subset of a CJK font, linked in with the skin, is added to fontconfig and its family is
// the answer; "Sans" when even that fails. Computed once; the first call must come before any
// text is laid out, so that pango lists the added face from its first font list on.
std::string cjkFontFace();

// Starts cjkFontFace's query of the installed faces on a thread of its own: fontconfig reads its
// configuration and caches there while the display opens, as pango does for its own font map.
// Any thread, before the first cjkFontFace(); nothing is added to fontconfig by it.
void startCjkFontFaceLookup();

// The same lookup in fontconfig's current configuration, every time (cjkFontFace keeps the
// first answer). fontconfig always returns some match, possibly a Latin-only face: only a face
// whose languages include Simplified Chinese is taken, "Sans" otherwise.
std::string matchCjkFontFace();

// What cjkFontFace decides, in the current configuration: the installed face when one covers
// Simplified Chinese (nothing is added), otherwise `embeddedFont` added to fontconfig and its
// family. `embedded` holds the added font, which must then live until exit.
struct CjkFaceChoice {
  std::string face;
  std::unique_ptr<ui::EmbeddedFont> embedded;
};
CjkFaceChoice chooseCjkFace(std::string_view embeddedFont);

namespace toolkit {
class FontTable;
}

// Gives every font of `fonts` (the numbered ones and the default) the CJK face, keeping sizes
// and styles: the skins' own face may not be installed here. The table's texts are marked as
// Simplified Chinese, so shared Han characters take their mainland forms.
void applyCjkFace(toolkit::FontTable& fonts);

#endif  // UI_CJK_FONT_FACE_H_
