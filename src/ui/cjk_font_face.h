// The face the windows draw Chinese with: the skins name a Windows face ("Microsoft YaHei UI"),
// this system has whatever CJK fonts are installed. UI thread only.
#ifndef UI_CJK_FONT_FACE_H_
#define UI_CJK_FONT_FACE_H_

#include <string>

// The language the windows' texts are in (toolkit::FontTable::setLanguage): the shaper then
// draws Han characters in their Simplified Chinese forms.
inline constexpr char kCjkTextLanguage[] = "zh-cn";

// The family fontconfig matches for a sans-serif face in Simplified Chinese (for example
// "WenQuanYi Micro Hei" or "Noto Sans CJK SC", whichever the user's configuration prefers);
// "Sans" when no installed face covers the language. Computed once.
std::string cjkFontFace();

// The same lookup in fontconfig's current configuration, every time (cjkFontFace keeps the
// first answer). fontconfig always returns some match, possibly a Latin-only face: only a face
// whose languages include Simplified Chinese is taken.
std::string matchCjkFontFace();

namespace toolkit {
class FontTable;
}

// Gives every font of `fonts` (the numbered ones and the default) the CJK face, keeping sizes
// and styles: the skins' own face may not be installed here. The table's texts are marked as
// Simplified Chinese, so shared Han characters take their mainland forms.
void applyCjkFace(toolkit::FontTable& fonts);

#endif  // UI_CJK_FONT_FACE_H_
