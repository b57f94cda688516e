// A read-only multi-line text area of older skins: a wrapping label that keeps the pointer.
#ifndef UI_TOOLKIT_RICH_EDIT_UI_H_
#define UI_TOOLKIT_RICH_EDIT_UI_H_

#include "ui/toolkit/label_ui.h"

namespace toolkit {

class CRichEditUI : public CLabelUI {
 public:
  CRichEditUI();
  std::string_view GetClass() const override { return "RichEdit"; }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  bool TakesPointer() const override { return true; }
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_RICH_EDIT_UI_H_
