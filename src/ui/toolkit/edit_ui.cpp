/*
 * Keeps the edit's text in step with the window system's text field in both directions. SetText
 * from the program stores the text and tells the manager through EditTextSet. OnUserEdit, fed by
 * the field, stores the text and notifies "textchanged". Painting shows bullets in password mode
 * and a grey hint while the text is empty.
 */
#include "ui/toolkit/edit_ui.h"

#include <glib.h>

#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/skin_values.h"

namespace toolkit {

bool CEditUI::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "maxchar") {
    if (auto v = values::parseInt(value))
      maxChar_ = *v;
    else
      WarnValue(name, value);
  } else if (name == "password" || name == "readonly") {
    bool& field = name == "password" ? password_ : readOnly_;
    if (auto v = values::parseBool(value))
      field = *v;
    else
      WarnValue(name, value);
  } else if (name == "nativebkcolor") {
    if (auto v = values::parseColor(value))
      nativeBkColor_ = *v;
    else
      WarnValue(name, value);
  } else if (name == "tipvalue") {
    tipValue_ = value;
  } else {
    return CLabelUI::SetAttribute(name, value);
  }
  return true;
}

void CEditUI::SetText(const std::string& text) {
  if (text == GetText())
    return;
  CLabelUI::SetText(text);
  if (GetManager())
    GetManager()->EditTextSet(this);
}

void CEditUI::OnUserEdit(const std::string& text) {
  if (text == GetText())
    return;
  // Calls the label's SetText, not this class's, so text the user typed is not pushed back through
  // EditTextSet into the field it came from.
  CLabelUI::SetText(text);
  Notify("textchanged");
}

void CEditUI::OnUserReturn() {
  Notify("return");
}

void CEditUI::DoEvent(const ControlEvent& event) {
  CLabelUI::DoEvent(event);
}

std::string CEditUI::GetDrawText() const {
  if (!password_)
    return GetText();
  std::string bullets;
  // Writes one bullet per UTF-8 character rather than per byte: "é", which is two bytes, shows as
  // one bullet.
  for (glong i = g_utf8_strlen(GetText().c_str(), -1); i > 0; --i)
    bullets += "\u25CF";
  return bullets;
}

void CEditUI::PaintText(PaintContext& ctx) {
  if (GetText().empty() && !tipValue_.empty()) {
    TextStyle style = GetTextStyle(ctx.scale());
    style.color = 0xFFA0A0A0;
    ctx.drawText(resolveText(tipValue_), GetTextRect(ctx.scale()), style);
    return;
  }
  CLabelUI::PaintText(ctx);
}

}  // namespace toolkit
