// A button with a selected state: alone it toggles (check box), with a group name it selects
// itself and unselects the others of the group in its window (radio button).
#ifndef UI_TOOLKIT_OPTION_UI_H_
#define UI_TOOLKIT_OPTION_UI_H_

#include "ui/toolkit/button_ui.h"

namespace toolkit {

class COptionUI : public CButtonUI {
 public:
  std::string_view GetClass() const override { return "Option"; }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  // "click", then the new state ("selectchanged" when it changed).
  bool Activate() override;
  void PaintStatusImage(PaintContext& ctx) override;

  const std::string& GetGroup() const { return group_; }
  bool IsSelected() const { return selected_; }
  // Changes the state; notifies "selectchanged" when it changed and `notify` is set.
  void Selected(bool selected, bool notify = true);

 protected:
  Color GetStateTextColor() const override;

 private:
  std::string group_, selectedImage_, selectedHotImage_;
  Color selectedTextColor_ = 0;
  bool selected_ = false;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_OPTION_UI_H_
