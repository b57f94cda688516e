// What a skin file describes: the window's attributes, its fonts and its control tree.
// Lengths are logical.
#ifndef UI_TOOLKIT_WINDOW_SKIN_H_
#define UI_TOOLKIT_WINDOW_SKIN_H_

#include <memory>
#include <vector>

#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/font_table.h"
#include "ui/toolkit/geometry.h"

namespace toolkit {

struct WindowAttributes {
  Size size;
  Size minSize;
  Size maxSize;  // 0: no bound
  Rect caption;  // left/right are insets from the edges, top/bottom y coordinates
  Rect sizeBox;
  Size roundCorner;
  bool layered = false;
  Color bkcolor = 0;
};

struct SkinFont {
  int id = 0;
  FontInfo font;
  bool isDefault = false;
};

struct WindowSkin {
  WindowAttributes window;
  std::vector<SkinFont> fonts;
  std::unique_ptr<CControlUI> root;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_WINDOW_SKIN_H_
