/*
 * Presets the label to wrap over several lines and align to the top. It claims the edit-only
 * attributes without storing them, so skins that set them load without unknown-attribute warnings.
 */
#include "ui/toolkit/rich_edit_ui.h"

namespace toolkit {

CRichEditUI::CRichEditUI() {
  CLabelUI::SetAttribute("multiline", "true");
  CLabelUI::SetAttribute("valign", "top");
}

bool CRichEditUI::SetAttribute(std::string_view name, std::string_view value) {
  // Editing attributes are accepted; the area stays read-only.
  if (name == "readonly" || name == "vscrollbar" || name == "hscrollbar" || name == "autovscroll" ||
      name == "autohscroll" || name == "wantreturn" || name == "wantctrlreturn" || name == "rich")
    return true;
  return CLabelUI::SetAttribute(name, value);
}

}  // namespace toolkit
