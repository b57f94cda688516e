// A label that can be clicked: state pictures (normal, hot, pushed, disabled, focused) and a
// picture over them. Sends "click" when released over itself.
#ifndef UI_TOOLKIT_BUTTON_UI_H_
#define UI_TOOLKIT_BUTTON_UI_H_

#include "ui/toolkit/label_ui.h"

namespace toolkit {

class CButtonUI : public CLabelUI {
 public:
  std::string_view GetClass() const override { return "Button"; }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  void DoEvent(const ControlEvent& event) override;
  bool Activate() override;
  bool TakesPointer() const override { return true; }
  bool WantsFocus() const override { return true; }
  void PaintStatusImage(PaintContext& ctx) override;
  // Without a border round, the corners of the normal picture.
  Size GetOutlineRound(PaintContext& ctx) override;

  void SetNormalImage(const std::string& image);
  void SetHotImage(const std::string& image);
  void SetPushedImage(const std::string& image);
  bool IsHot() const { return hot_; }
  bool IsPushed() const { return pushed_; }
  // The button a box focuses when it opens (its primary action).
  bool IsDefault() const { return default_; }

 protected:
  Color GetStateTextColor() const override;
  std::string normalImage_, hotImage_, pushedImage_, disabledImage_, focusedImage_, foreImage_;

 private:
  Color hotTextColor_ = 0, pushedTextColor_ = 0;
  bool hot_ = false, pushed_ = false, captured_ = false, default_ = false;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_BUTTON_UI_H_
