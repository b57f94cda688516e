// The accessible object of one toolkit control: an ATK object whose role, name and states come
// from accessible_facts.h, with its rectangle on screen (component), its action (push, toggle)
// and, for labels and edits, its text, for progress bars, its value. It only looks at its
// control through the window's AccessibleTree, which detaches it when the control or the window
// goes; a detached object reports itself defunct to whoever still holds it. UI thread only.
#ifndef UI_TOOLKIT_CONTROL_ACCESSIBLE_H_
#define UI_TOOLKIT_CONTROL_ACCESSIBLE_H_

#include <atk/atk.h>

namespace toolkit {

class AccessibleTree;
class CControlUI;

// A new object for `control` (the caller gets the one reference) with `parent` as its parent.
AtkObject* NewControlAccessible(AccessibleTree* tree, CControlUI* control, AtkObject* parent);

// The control or its window is gone: the object stops looking at them.
void DetachControlAccessible(AtkObject* accessible);

// The ATK role of an accessible role.
AtkRole AtkRoleOf(CControlUI& control);

}  // namespace toolkit

#endif  // UI_TOOLKIT_CONTROL_ACCESSIBLE_H_
