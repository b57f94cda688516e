/*
 * Defines three GObject types for control accessibles: a base ATK object with component and action
 * interfaces, and two subtypes that add text (labels, edits) or value (progress bars). Each
 * instance holds its tree and control pointers, and every callback goes through controlOf. Once
 * DetachControlAccessible clears them, callbacks answer with empty, zero, -1 or defunct results
 * instead of touching the control. Names, states, text and values are read fresh from the
 * accessible facts on each call. Only the name string is kept, and a click is queued on the tree
 * rather than run in place.
 */
#include "ui/toolkit/control_accessible.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

#include "ui/toolkit/accessible_tree.h"
#include "ui/toolkit/control_ui.h"

namespace toolkit {
namespace {

// The instance layout. AtkObject must come first so a GObject instance pointer can be cast to this
// struct.
struct ControlAccessible {
  AtkObject parent;
  AccessibleTree* tree;
  CControlUI* control;
  gchar* name;  // the last name handed out
};

// Adds nothing to the parent class; it only gives the class size for registration.
struct ControlAccessibleClass {
  AtkObjectClass parent_class;
};

GType controlAccessibleType();
GType textAccessibleType();
GType valueAccessibleType();

// A plain cast, valid for all three registered types because they share this instance layout.
ControlAccessible* self(gpointer object) {
  return reinterpret_cast<ControlAccessible*>(object);
}

// The control while both it and its window's tree are there.
CControlUI* controlOf(gpointer object) {
  ControlAccessible* a = self(object);
  // Detach clears tree and control together, so checking the tree alone is enough.
  return a->tree ? a->control : nullptr;
}

AtkRole atkRole(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::PushButton:
      return ATK_ROLE_PUSH_BUTTON;
    case AccessibleRole::CheckBox:
      return ATK_ROLE_CHECK_BOX;
    case AccessibleRole::RadioButton:
      return ATK_ROLE_RADIO_BUTTON;
    case AccessibleRole::Label:
      return ATK_ROLE_LABEL;
    case AccessibleRole::Entry:
      return ATK_ROLE_ENTRY;
    case AccessibleRole::ProgressBar:
      return ATK_ROLE_PROGRESS_BAR;
    case AccessibleRole::None:
      break;
  }
  // AccessibleRole::None, and any role not listed, maps to ATK_ROLE_UNKNOWN.
  return ATK_ROLE_UNKNOWN;
}

bool hasAction(AccessibleRole role) {
  // Only these roles expose the single "click" action.
  return role == AccessibleRole::PushButton || role == AccessibleRole::CheckBox ||
         role == AccessibleRole::RadioButton;
}

// AtkObject

const gchar* getName(AtkObject* object) {
  CControlUI* control = controlOf(object);
  if (!control)
    return nullptr;
  ControlAccessible* a = self(object);
  // The previous string is freed on each call, so a caller must copy a name before asking again.
  g_free(a->name);
  a->name = g_strdup(AccessibleNameOf(*control).c_str());
  return a->name;
}

gint getIndexInParent(AtkObject* object) {
  ControlAccessible* a = self(object);
  // A detached object reports -1, meaning no parent index.
  return a->tree && a->control ? a->tree->IndexOf(object) : -1;
}

AtkStateSet* refStateSet(AtkObject* object) {
  // The caller owns the new set. A detached object reports DEFUNCT alone.
  AtkStateSet* states = atk_state_set_new();
  CControlUI* control = controlOf(object);
  if (!control) {
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    return states;
  }
  const AccessibleFacts facts = AccessibleFactsOf(*control);
  // A live object is always VISIBLE, and SHOWING only while its window shows.
  atk_state_set_add_state(states, ATK_STATE_VISIBLE);
  if (self(object)->tree->IsWindowShowing())
    atk_state_set_add_state(states, ATK_STATE_SHOWING);
  // ENABLED, SENSITIVE and FOCUSABLE come only with enabled, so a disabled control is never
  // offered as a focus target. FOCUSED does not depend on it.
  if (facts.enabled) {
    atk_state_set_add_state(states, ATK_STATE_ENABLED);
    atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    if (facts.focusable)
      atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
  }
  if (facts.focused)
    atk_state_set_add_state(states, ATK_STATE_FOCUSED);
  if (facts.role == AccessibleRole::CheckBox || facts.role == AccessibleRole::RadioButton) {
    atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
    if (facts.checked)
      atk_state_set_add_state(states, ATK_STATE_CHECKED);
  }
  if (facts.role == AccessibleRole::Entry) {
    atk_state_set_add_state(states, ATK_STATE_SINGLE_LINE);
    if (facts.editable)
      atk_state_set_add_state(states, ATK_STATE_EDITABLE);
  }
  return states;
}

void finalize(GObject* object) {
  // g_free ignores null, which covers an object whose name was never asked for.
  g_free(self(object)->name);
  // The subtypes share this finalizer: the chain goes on from the base type's parent.
  G_OBJECT_CLASS(g_type_class_peek(ATK_TYPE_OBJECT))->finalize(object);
}

// AtkComponent

void getExtents(AtkComponent* component,
                gint* x,
                gint* y,
                gint* width,
                gint* height,
                AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  // The outputs were zeroed first, so a detached object reports an empty box at the origin.
  CControlUI* control = controlOf(component);
  if (!control)
    return;
  // Screen coordinates come from the tree in device pixels. Any other coordinate type gets the
  // control's GetPos rectangle unchanged.
  Rect r =
      coords == ATK_XY_SCREEN ? self(component)->tree->ScreenRect(*control) : control->GetPos();
  *x = r.left;
  *y = r.top;
  *width = r.width();
  *height = r.height();
}

gboolean grabFocus(AtkComponent* component) {
  CControlUI* control = controlOf(component);
  // False when detached or when the control does not take focus.
  return control && self(component)->tree->Focus(*control);
}

AtkLayer getLayer(AtkComponent*) {
  return ATK_LAYER_WIDGET;
}

void componentInit(gpointer iface, gpointer) {
  auto* c = static_cast<AtkComponentIface*>(iface);
  c->get_extents = getExtents;
  c->grab_focus = grabFocus;
  c->get_layer = getLayer;
}

// AtkAction

gint actionCount(AtkAction* action) {
  CControlUI* control = controlOf(action);
  // Either 1 or 0: detached controls and roles without an action report none.
  return control && hasAction(AccessibleRoleOf(*control)) ? 1 : 0;
}

gboolean doAction(AtkAction* action, gint index) {
  CControlUI* control = controlOf(action);
  // The index must be 0 and the control enabled. TRUE only means the click was queued for a later
  // idle turn.
  if (!control || index != 0 || !hasAction(AccessibleRoleOf(*control)) || !control->IsEnabled())
    return FALSE;
  self(action)->tree->ActivateLater(*control);
  return TRUE;
}

const gchar* actionName(AtkAction* action, gint index) {
  // A static string, also used as the localized name. Callers must not free it.
  return index == 0 && actionCount(action) == 1 ? "click" : nullptr;
}

void actionInit(gpointer iface, gpointer) {
  auto* a = static_cast<AtkActionIface*>(iface);
  a->get_n_actions = actionCount;
  a->do_action = doAction;
  a->get_name = actionName;
  a->get_localized_name = actionName;
}

// AtkText (labels and edits)

std::string textOf(gpointer object) {
  CControlUI* control = controlOf(object);
  return control ? AccessibleTextOf(*control) : std::string();
}

// start and end are character offsets. An end below zero or past the text means the end, and start
// is clamped to [0, end]. For "abc", (1, -1) gives "bc", and (5, 2) gives "" because start becomes
// 2. The result is newly allocated.
gchar* getText(AtkText* text, gint start, gint end) {
  const std::string value = textOf(text);
  const glong count = g_utf8_strlen(value.c_str(), -1);
  if (end < 0 || end > count)
    end = static_cast<gint>(count);
  start = std::clamp(start, 0, end);
  return g_utf8_substring(value.c_str(), start, end);
}

gint getCharacterCount(AtkText* text) {
  return static_cast<gint>(g_utf8_strlen(textOf(text).c_str(), -1));
}

gint getCaretOffset(AtkText*) {
  // No caret is reported for any control.
  return -1;
}

void textInit(gpointer iface, gpointer) {
  auto* t = static_cast<AtkTextIface*>(iface);
  t->get_text = getText;
  t->get_character_count = getCharacterCount;
  t->get_caret_offset = getCaretOffset;
}

// AtkValue (progress bars)

void getValueAndText(AtkValue* value, gdouble* current, gchar** text) {
  CControlUI* control = controlOf(value);
  // A detached object reports 0. Either output pointer may be null.
  const int v = control ? AccessibleFactsOf(*control).value : 0;
  if (current)
    *current = v;
  if (text)
    *text = g_strdup_printf("%d", v);
}

AtkRange* getRange(AtkValue* value) {
  CControlUI* control = controlOf(value);
  if (!control)
    return nullptr;
  const AccessibleFacts facts = AccessibleFactsOf(*control);
  // The range has no description. The caller owns it.
  return atk_range_new(facts.minimum, facts.maximum, nullptr);
}

void setGValue(GValue* out, int v) {
  // out must be an uninitialized GValue, since it is initialized here as a double.
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, v);
}

void getCurrentValue(AtkValue* value, GValue* out) {
  CControlUI* control = controlOf(value);
  setGValue(out, control ? AccessibleFactsOf(*control).value : 0);
}

void getMinimumValue(AtkValue* value, GValue* out) {
  CControlUI* control = controlOf(value);
  setGValue(out, control ? AccessibleFactsOf(*control).minimum : 0);
}

void getMaximumValue(AtkValue* value, GValue* out) {
  CControlUI* control = controlOf(value);
  setGValue(out, control ? AccessibleFactsOf(*control).maximum : 0);
}

void valueInit(gpointer iface, gpointer) {
  auto* v = static_cast<AtkValueIface*>(iface);
  v->get_value_and_text = getValueAndText;
  v->get_range = getRange;
  v->get_current_value = getCurrentValue;
  v->get_minimum_value = getMinimumValue;
  v->get_maximum_value = getMaximumValue;
}

void classInit(gpointer klass, gpointer) {
  // Set on the base class only. The subtypes pass no class init and get these members by
  // inheriting the parent class.
  G_OBJECT_CLASS(klass)->finalize = finalize;
  auto* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = getName;
  atk->get_index_in_parent = getIndexInParent;
  atk->ref_state_set = refStateSet;
}

GType registerType(GType parent,
                   const char* name,
                   GClassInitFunc init,
                   std::initializer_list<std::pair<GType, GInterfaceInitFunc>> interfaces) {
  // There is no instance init. GObject zero-fills instances, so tree, control and name start null
  // until NewControlAccessible sets them.
  GTypeInfo info{};
  info.class_size = sizeof(ControlAccessibleClass);
  info.class_init = init;
  info.instance_size = sizeof(ControlAccessible);
  GType type = g_type_register_static(parent, name, &info, GTypeFlags{});
  for (const auto& [iface, init] : interfaces) {
    GInterfaceInfo ii{init, nullptr, nullptr};
    // Each interface gets its own init function and no data.
    g_type_add_interface_static(type, iface, &ii);
  }
  return type;
}

GType controlAccessibleType() {
  // A function-local static registers the type once per process, since the same name cannot be
  // registered twice.
  static GType type =
      registerType(ATK_TYPE_OBJECT, "KvControlAccessible", classInit,
                   {{ATK_TYPE_COMPONENT, componentInit}, {ATK_TYPE_ACTION, actionInit}});
  return type;
}

GType textAccessibleType() {
  // Calling controlAccessibleType first makes sure the parent exists before the subtype is
  // registered.
  static GType type = registerType(controlAccessibleType(), "KvTextControlAccessible", nullptr,
                                   {{ATK_TYPE_TEXT, textInit}});
  return type;
}

GType valueAccessibleType() {
  static GType type = registerType(controlAccessibleType(), "KvValueControlAccessible", nullptr,
                                   {{ATK_TYPE_VALUE, valueInit}});
  return type;
}

}  // namespace

AtkRole AtkRoleOf(CControlUI& control) {
  return atkRole(AccessibleRoleOf(control));
}

AtkObject* NewControlAccessible(AccessibleTree* tree, CControlUI* control, AtkObject* parent) {
  // Labels and edits get the text type, progress bars the value type, and every other role the
  // base type.
  const AccessibleRole role = AccessibleRoleOf(*control);
  GType type = controlAccessibleType();
  if (role == AccessibleRole::Label || role == AccessibleRole::Entry)
    type = textAccessibleType();
  else if (role == AccessibleRole::ProgressBar)
    type = valueAccessibleType();
  // The caller keeps this single reference.
  auto* object = static_cast<AtkObject*>(g_object_new(type, nullptr));
  ControlAccessible* a = self(object);
  a->tree = tree;
  a->control = control;
  atk_object_set_role(object, atkRole(role));
  if (parent)
    atk_object_set_parent(object, parent);
  return object;
}

void DetachControlAccessible(AtkObject* accessible) {
  ControlAccessible* a = self(accessible);
  // A second detach returns here, so DEFUNCT is announced only once.
  if (!a->tree)
    return;
  a->tree = nullptr;
  a->control = nullptr;
  atk_object_notify_state_change(accessible, ATK_STATE_DEFUNCT, TRUE);
}

}  // namespace toolkit
