// The face the windows draw Chinese with: the skins name a Windows face ("Microsoft YaHei UI"),
// this system has whatever CJK fonts are installed. UI thread only.
#ifndef UI_CJK_FONT_FACE_H_
#define UI_CJK_FONT_FACE_H_

#include <string>

// The family fontconfig resolves for a sans-serif face in Simplified Chinese (for example
// "WenQuanYi Micro Hei" or "Noto Sans CJK SC"); "Sans" when nothing resolves. Computed once.
std::string cjkFontFace();

namespace toolkit {
class FontTable;
}

// Gives every font of `fonts` (the numbered ones and the default) the CJK face, keeping sizes
// and styles: the skins' own face may not be installed here.
void applyCjkFace(toolkit::FontTable& fonts);

#endif  // UI_CJK_FONT_FACE_H_
