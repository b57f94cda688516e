// A one-line text entry. While it has the focus in a shown window, a real text field of the
// window system lies over it (input methods, selection, clipboard) and reports every change
// back here; otherwise the control draws its text itself.
#ifndef UI_TOOLKIT_EDIT_UI_H_
#define UI_TOOLKIT_EDIT_UI_H_

#include "ui/toolkit/label_ui.h"

namespace toolkit {

class CEditUI : public CLabelUI {
 public:
  std::string_view GetClass() const override { return "Edit"; }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  void SetText(const std::string& text) override;
  bool TakesPointer() const override { return true; }
  bool WantsFocus() const override { return true; }
  void DoEvent(const ControlEvent& event) override;
  std::string GetDrawText() const override;
  void PaintText(PaintContext& ctx) override;

  // Characters; 0 means no limit.
  int GetMaxChar() const { return maxChar_; }
  bool IsPasswordMode() const { return password_; }
  bool IsReadOnly() const { return readOnly_; }
  Color GetNativeBkColor() const { return nativeBkColor_; }

  // The text field's text changed (typing, paste): store it and notify "textchanged".
  void OnUserEdit(const std::string& text);
  // Enter in the text field: notify "return".
  void OnUserReturn();

 private:
  int maxChar_ = 255;
  bool password_ = false, readOnly_ = false;
  Color nativeBkColor_ = 0xFFFFFFFF;
  std::string tipValue_;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_EDIT_UI_H_
