// A message-box button: a descriptor (text, action, primary flag) and the toolkit button that
// draws it. UI thread only.
#ifndef UI_SELECTION_UI_H_
#define UI_SELECTION_UI_H_

#include <functional>
#include <string>

#include "ui/toolkit/button_ui.h"

namespace msg {

struct Selection {
  std::string text;
  std::function<void()> action;  // may be empty
  bool primary = false;
};

// 32 high, at least 108 wide and as wide as its text (20 on either side), 10 apart from its
// neighbours; the primary one is drawn as the confirming (filled) button.
class CSelectionUI : public toolkit::CButtonUI {
 public:
  explicit CSelectionUI(Selection selection);

  const Selection& GetSelection() const { return selection_; }

 private:
  Selection selection_;
};

}  // namespace msg

#endif  // UI_SELECTION_UI_H_
