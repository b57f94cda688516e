// What a screen reader learns about one control, decided from the control alone so that it is
// testable without a display: whether it is exposed at all, its role, its name and its states.
// The GTK side (control_accessible.h) only carries these facts to the accessibility bus.
// UI thread only.
#ifndef UI_TOOLKIT_ACCESSIBLE_FACTS_H_
#define UI_TOOLKIT_ACCESSIBLE_FACTS_H_

#include <string>
#include <vector>

#include "ui/toolkit/control_ui.h"

namespace toolkit {

enum class AccessibleRole { None, PushButton, CheckBox, RadioButton, Label, Entry, ProgressBar };

struct AccessibleFacts {
  AccessibleRole role = AccessibleRole::None;
  std::string name;
  bool enabled = false;
  bool focusable = false;
  bool focused = false;
  bool checked = false;                     // check boxes and radio buttons
  bool editable = false;                    // entries
  int value = 0, minimum = 0, maximum = 0;  // progress bars
  bool operator==(const AccessibleFacts&) const = default;
};

// None for controls a user can neither read nor act on: layouts, spacers, pictures and labels
// without text.
AccessibleRole AccessibleRoleOf(const CControlUI& control);

// The "accname" attribute when the skin gives one (picture-only buttons, or a glyph standing for
// a word); else the visible text (language keys resolved, label markup stripped); else the text
// of the label named by "labelledby"; else the tool tip.
std::string AccessibleNameOf(const CControlUI& control);

// The text a reader reads out of a label (markup stripped) or an edit (its value, bullets for a
// password); empty for other controls.
std::string AccessibleTextOf(const CControlUI& control);

AccessibleFacts AccessibleFactsOf(const CControlUI& control);

// The shown controls with a role, in reading order (a tab layout contributes its visible page
// only).
std::vector<CControlUI*> AccessibleControls(CControlUI* root);

// Whether the keyboard focus may rest on the control: it wants the focus, is enabled and shown.
bool TakesKeyboardFocus(const CControlUI& control);

}  // namespace toolkit

#endif  // UI_TOOLKIT_ACCESSIBLE_FACTS_H_
