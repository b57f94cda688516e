/*
 * Derives a control's accessibility facts from the toolkit control alone. The role comes from the
 * control's class, the name from a fixed chain of fallbacks and the states from its flags.
 * AccessibleControls walks the shown tree and collects the controls that get a role.
 */
#include "ui/toolkit/accessible_facts.h"

#include "ui/toolkit/edit_ui.h"
#include "ui/toolkit/option_ui.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/progress_ui.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/text_markup.h"
#include "ui/toolkit/tree_painter.h"

namespace toolkit {
namespace {

std::string plainText(const CLabelUI& label) {
  std::string text = label.GetDrawText();
  // Plain labels pass through as drawn; markup labels are parsed into runs and only the run texts
  // are kept, so tags never reach a reader.
  if (!label.IsShowHtml())
    return text;
  std::string plain;
  for (const TextRun& run : parseTextMarkup(text))
    plain += run.text;
  return plain;
}

// The text drawn on the control; an edit's text is its value, not its name.
std::string visibleText(const CControlUI& control) {
  // Tested before the label cast, so an edit gives no visible text even if it would also pass that
  // cast.
  if (dynamic_cast<const CEditUI*>(&control))
    return {};
  if (const auto* label = dynamic_cast<const CLabelUI*>(&control))
    return plainText(*label);
  return {};
}

}  // namespace

AccessibleRole AccessibleRoleOf(const CControlUI& control) {
  // Where classes could overlap, order decides the role: options are tested before buttons, so an
  // option keeps its check-box role (no group) or radio role (grouped).
  if (dynamic_cast<const CProgressUI*>(&control))
    return AccessibleRole::ProgressBar;
  if (const auto* option = dynamic_cast<const COptionUI*>(&control))
    return option->GetGroup().empty() ? AccessibleRole::CheckBox : AccessibleRole::RadioButton;
  if (dynamic_cast<const CButtonUI*>(&control))
    return AccessibleRole::PushButton;
  if (dynamic_cast<const CEditUI*>(&control))
    return AccessibleRole::Entry;
  if (dynamic_cast<const CLabelUI*>(&control) && !visibleText(control).empty())
    return AccessibleRole::Label;
  return AccessibleRole::None;
}

std::string AccessibleNameOf(const CControlUI& control) {
  if (!control.GetAccessibleName().empty())
    return resolveText(control.GetAccessibleName());
  std::string text = visibleText(control);
  if (!text.empty())
    return text;
  if (!control.GetLabelledBy().empty() && control.GetManager()) {
    if (const CControlUI* label = control.GetManager()->FindControl(control.GetLabelledBy())) {
      // The self-check stops a control that names itself in labelledby from reusing its own text;
      // an empty label text falls through to the tool tip.
      if (label != &control && !(text = visibleText(*label)).empty())
        return text;
    }
  }
  return resolveText(control.GetToolTip());
}

std::string AccessibleTextOf(const CControlUI& control) {
  if (const auto* edit = dynamic_cast<const CEditUI*>(&control))
    return edit->GetDrawText();
  return visibleText(control);
}

AccessibleFacts AccessibleFactsOf(const CControlUI& control) {
  AccessibleFacts facts;
  facts.role = AccessibleRoleOf(control);
  facts.name = AccessibleNameOf(control);
  facts.enabled = control.IsEnabled();
  facts.focusable = control.WantsFocus();
  facts.focused = control.IsFocused();
  if (const auto* option = dynamic_cast<const COptionUI*>(&control))
    facts.checked = option->IsSelected();
  // Needs both enabled and not read-only, so a disabled entry is never reported as editable.
  if (const auto* edit = dynamic_cast<const CEditUI*>(&control))
    facts.editable = control.IsEnabled() && !edit->IsReadOnly();
  if (const auto* progress = dynamic_cast<const CProgressUI*>(&control)) {
    facts.value = progress->GetValue();
    facts.minimum = progress->GetMinValue();
    facts.maximum = progress->GetMaxValue();
  }
  return facts;
}

std::vector<CControlUI*> AccessibleControls(CControlUI* root) {
  std::vector<CControlUI*> controls;
  if (root) {
    ForEachShown(*root, [&](CControlUI& c) {
      if (AccessibleRoleOf(c) != AccessibleRole::None)
        controls.push_back(&c);
    });
  }
  return controls;
}

bool TakesKeyboardFocus(const CControlUI& control) {
  return control.WantsFocus() && control.IsEnabled() && IsShownInTree(control);
}

}  // namespace toolkit
