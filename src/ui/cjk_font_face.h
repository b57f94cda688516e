// The face the windows draw Chinese with: the skins name a Windows face ("Microsoft YaHei UI"),
// this system has whatever CJK fonts are installed. UI thread only.
#ifndef UI_CJK_FONT_FACE_H_
#define UI_CJK_FONT_FACE_H_

#include <string>

// The family fontconfig resolves for a sans-serif face in Simplified Chinese (for example
// "WenQuanYi Micro Hei" or "Noto Sans CJK SC"); "Sans" when nothing resolves. Computed once.
std::string cjkFontFace();

#endif  // UI_CJK_FONT_FACE_H_
