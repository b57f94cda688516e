// Children stacked on each other; only the selected one is visible.
#ifndef UI_TOOLKIT_TAB_LAYOUT_UI_H_
#define UI_TOOLKIT_TAB_LAYOUT_UI_H_

#include "ui/toolkit/container_ui.h"

namespace toolkit {

class CTabLayoutUI : public CContainerUI {
 public:
  std::string_view GetClass() const override { return "TabLayout"; }
  LayoutKind GetLayoutKind() const override { return LayoutKind::Tab; }
  bool SetAttribute(std::string_view name, std::string_view value) override;

  int GetCurSel() const { return selected_; }
  // Shows child `index` and hides the others; false when there is no such child.
  bool SelectItem(int index);

 private:
  int selected_ = 0;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_TAB_LAYOUT_UI_H_
