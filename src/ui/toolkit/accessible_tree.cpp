/*
 * Keeps the accessible children of a toolkit-drawn surface. Each shown control with a role is
 * either its native widget's accessible or an object of its own, kept per control in entries_.
 * Refresh rebuilds the child list, emits add and remove signals for the difference, and announces
 * facts that differ from each entry's last announced ones. Changed schedules that rebuild at low
 * idle priority once a client has asked for children. The tree also gives the watched toplevel a
 * role and runs activations from idle sources it can cancel.
 */
#include "ui/toolkit/accessible_tree.h"

#include <algorithm>
#include <string>
#include <utility>

#include "ui/toolkit/control_accessible.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/tree_painter.h"

namespace toolkit {
namespace {

constexpr char kTreeKey[] = "kv-accessible-tree";

void announceState(AtkObject* object, AtkStateType state, bool before, bool now) {
  if (before != now)
    atk_object_notify_state_change(object, state, now);
}

}  // namespace

AccessibleTree::AccessibleTree(PaintManager& manager) : manager_(manager) {}

// Pending idle sources are removed first, because each carries a raw pointer to this tree or to
// one of its actions. After that, objects are detached and the window and surface links are
// dropped.
AccessibleTree::~AccessibleTree() {
  if (idle_)
    g_source_remove(idle_);
  for (auto& action : actions_)
    g_source_remove(action->source);
  for (auto& [control, entry] : entries_)
    DetachControlAccessible(entry.object.get());
  WatchWindow(nullptr);
  if (surface_) {
    g_signal_handlers_disconnect_by_data(surface_, this);
    g_object_set_data(G_OBJECT(surface_), kTreeKey, nullptr);
    g_object_remove_weak_pointer(G_OBJECT(surface_), reinterpret_cast<gpointer*>(&surface_));
  }
}

void AccessibleTree::Attach(GtkWidget* surface, NativeWidgetLookup nativeFor) {
  // The weak pointer clears surface_ if the widget goes first; the data key lets ForSurface find
  // this tree from the widget.
  surface_ = surface;
  nativeFor_ = std::move(nativeFor);
  g_object_add_weak_pointer(G_OBJECT(surface_), reinterpret_cast<gpointer*>(&surface_));
  g_object_set_data(G_OBJECT(surface_), kTreeKey, this);
  g_signal_connect(surface_, "hierarchy-changed", G_CALLBACK(&AccessibleTree::OnHierarchyChanged),
                   this);
  // Run once directly, because the surface may already sit in a window and then no
  // hierarchy-changed signal would come.
  OnHierarchyChanged(surface_, nullptr, this);
}

AtkRole AccessibleTree::WindowRoleOf(GtkWindow* window) {
  // A window refusing focus is redundant to readers; a transient or taskbar-less window is a
  // dialog; a popup is a plain window and any other is a frame.
  if (!gtk_window_get_accept_focus(window))
    return ATK_ROLE_REDUNDANT_OBJECT;
  if (gtk_window_get_transient_for(window) || gtk_window_get_skip_taskbar_hint(window))
    return ATK_ROLE_DIALOG;
  return gtk_window_get_window_type(window) == GTK_WINDOW_POPUP ? ATK_ROLE_WINDOW : ATK_ROLE_FRAME;
}

void AccessibleTree::OnHierarchyChanged(GtkWidget* surface, GtkWidget*, gpointer self) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(surface);
  // Only a real GtkWindow toplevel is watched; a surface not yet in a window passes null, which
  // stops watching the old one.
  static_cast<AccessibleTree*>(self)->WatchWindow(
      gtk_widget_is_toplevel(toplevel) && GTK_IS_WINDOW(toplevel) ? toplevel : nullptr);
}

void AccessibleTree::WatchWindow(GtkWidget* window) {
  if (window == window_)
    return;
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  window_ = window;
  if (!window_)
    return;
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  // The role must be right before the window is first shown: GTK decides then whether the
  // application lists it.
  for (const char* signal :
       {"notify::transient-for", "notify::accept-focus", "notify::skip-taskbar-hint"})
    g_signal_connect(window_, signal, G_CALLBACK(&AccessibleTree::OnWindowChanged), this);
  OnWindowChanged(G_OBJECT(window_), nullptr, this);
}

void AccessibleTree::OnWindowChanged(GObject* window, GParamSpec*, gpointer) {
  atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(window)),
                      WindowRoleOf(GTK_WINDOW(window)));
}

AccessibleTree* AccessibleTree::ForSurface(GtkWidget* surface) {
  return static_cast<AccessibleTree*>(g_object_get_data(G_OBJECT(surface), kTreeKey));
}

AtkObject* AccessibleTree::SurfaceAccessible() const {
  return surface_ ? gtk_widget_get_accessible(surface_) : nullptr;
}

int AccessibleTree::GetChildCount() {
  // A client asking for children makes the tree active; until then Changed only marks it dirty and
  // schedules nothing.
  active_ = true;
  if (dirty_)
    Refresh();
  return static_cast<int>(children_.size());
}

AtkObject* AccessibleTree::GetChild(int index) {
  // Goes through GetChildCount so that a dirty list is rebuilt before it is indexed.
  if (index < 0 || index >= GetChildCount())
    return nullptr;
  return children_[static_cast<size_t>(index)];
}

int AccessibleTree::IndexOf(AtkObject* child) const {
  auto at = std::find(children_.begin(), children_.end(), child);
  return at == children_.end() ? -1 : static_cast<int>(at - children_.begin());
}

void AccessibleTree::Changed() {
  dirty_ = true;
  // A burst of changes shares one idle source; without an active client or a surface, only the
  // dirty flag is kept.
  if (!active_ || idle_ || !surface_)
    return;
  idle_ = g_idle_add_full(G_PRIORITY_LOW, &AccessibleTree::OnIdle, this, nullptr);
}

gboolean AccessibleTree::OnIdle(gpointer data) {
  auto* self = static_cast<AccessibleTree*>(data);
  self->idle_ = 0;
  self->Refresh();
  return G_SOURCE_REMOVE;
}

AtkObject* AccessibleTree::ObjectFor(CControlUI* control) {
  auto found = entries_.find(control);
  if (found != entries_.end())
    return found->second.object.get();
  Entry entry;
  // Made once per control and kept until Forget. Its first facts are stored now, so only later
  // differences are announced.
  entry.object.reset(NewControlAccessible(this, control, SurfaceAccessible()));
  entry.announced = AccessibleFactsOf(*control);
  AtkObject* object = entry.object.get();
  entries_.emplace(control, std::move(entry));
  return object;
}

void AccessibleTree::Refresh() {
  // Announcing may make the bus ask for children again.
  if (refreshing_)
    return;
  refreshing_ = true;
  dirty_ = false;
  // Layout runs first so that visibility and positions match what is on screen.
  manager_.LayoutIfNeeded();
  std::vector<AtkObject*> now;
  for (CControlUI* control : AccessibleControls(manager_.GetRoot())) {
    GtkWidget* native = nativeFor_ ? nativeFor_(control) : nullptr;
    // Controls with no native widget get an object of their own; a native one reuses GTK's
    // accessible and only takes the control's name.
    if (!native) {
      now.push_back(ObjectFor(control));
      continue;
    }
    AtkObject* object = gtk_widget_get_accessible(native);
    const std::string name = AccessibleNameOf(*control);
    if (name != (atk_object_get_name(object) ? atk_object_get_name(object) : ""))
      atk_object_set_name(object, name.c_str());
    now.push_back(object);
  }
  std::vector<AtkObject*> before = std::move(children_);
  children_ = now;
  AtkObject* surface = SurfaceAccessible();
  if (surface) {
    // Removals go from the highest old index down, then additions in new-index order. For example,
    // before {A,B,C} and now {A,C} emits one remove at index 1 for B.
    for (size_t i = before.size(); i-- > 0;) {
      if (std::find(now.begin(), now.end(), before[i]) == now.end())
        g_signal_emit_by_name(surface, "children-changed::remove", static_cast<guint>(i),
                              before[i]);
    }
    for (size_t i = 0; i < now.size(); ++i) {
      if (std::find(before.begin(), before.end(), now[i]) == before.end())
        g_signal_emit_by_name(surface, "children-changed::add", static_cast<guint>(i), now[i]);
    }
  }
  // Hidden controls keep their last announced facts, so a change made while hidden is announced
  // once they show again.
  for (auto& [control, entry] : entries_) {
    if (!IsShownInTree(*control))
      continue;
    AccessibleFacts facts = AccessibleFactsOf(*control);
    if (facts == entry.announced)
      continue;
    AccessibleFacts before = std::exchange(entry.announced, facts);
    Announce(entry.object.get(), before, facts);
  }
  refreshing_ = false;
}

void AccessibleTree::Announce(AtkObject* object,
                              const AccessibleFacts& before,
                              const AccessibleFacts& now) {
  if (before.name != now.name)
    g_object_notify(G_OBJECT(object), "accessible-name");
  announceState(object, ATK_STATE_ENABLED, before.enabled, now.enabled);
  announceState(object, ATK_STATE_SENSITIVE, before.enabled, now.enabled);
  announceState(object, ATK_STATE_CHECKED, before.checked, now.checked);
  announceState(object, ATK_STATE_EDITABLE, before.editable, now.editable);
  announceState(object, ATK_STATE_FOCUSED, before.focused, now.focused);
  // Only objects implementing the value interface get value-changed, with the decimal value as its
  // text.
  if (before.value != now.value && ATK_IS_VALUE(object)) {
    const std::string text = std::to_string(now.value);
    g_signal_emit_by_name(object, "value-changed", static_cast<double>(now.value), text.c_str());
  }
}

void AccessibleTree::Forget(CControlUI* control) {
  // Pending activations of this control are cancelled so none runs on a control that is going
  // away.
  for (auto it = actions_.begin(); it != actions_.end();) {
    if ((*it)->control == control) {
      g_source_remove((*it)->source);
      it = actions_.erase(it);
    } else {
      ++it;
    }
  }
  auto found = entries_.find(control);
  if (found == entries_.end())
    return;
  AtkObject* object = found->second.object.get();
  const int index = IndexOf(object);
  // Dropped from the list now and announced at its old index before it is detached; Changed then
  // schedules a rebuild for the rest.
  if (index >= 0) {
    children_.erase(children_.begin() + index);
    if (AtkObject* surface = SurfaceAccessible())
      g_signal_emit_by_name(surface, "children-changed::remove", static_cast<guint>(index), object);
  }
  DetachControlAccessible(object);
  entries_.erase(found);
  Changed();
}

Rect AccessibleTree::ScreenRect(const CControlUI& control) const {
  Rect r = control.GetPos();
  GdkWindow* window = surface_ ? gtk_widget_get_window(surface_) : nullptr;
  if (!window)
    return r;
  // The surface draws the whole toplevel: window coordinates are the toplevel's.
  int x = 0, y = 0;
  gdk_window_get_origin(gdk_window_get_toplevel(window), &x, &y);
  return {r.left + x, r.top + y, r.right + x, r.bottom + y};
}

bool AccessibleTree::IsWindowShowing() const {
  return surface_ && gtk_widget_get_mapped(surface_);
}

bool AccessibleTree::Focus(CControlUI& control) {
  if (!TakesKeyboardFocus(control))
    return false;
  manager_.SetFocus(&control);
  if (surface_) {
    // The toplevel is presented so that a focus request from a reader also brings the window
    // forward.
    if (GtkWidget* toplevel = gtk_widget_get_toplevel(surface_); GTK_IS_WINDOW(toplevel))
      gtk_window_present(GTK_WINDOW(toplevel));
  }
  Changed();
  return true;
}

void AccessibleTree::ActivateLater(CControlUI& control) {
  // The action lives in actions_ so that the destructor and Forget can cancel its source; the idle
  // callback receives the action, not the control.
  auto action = std::make_unique<PendingAction>(PendingAction{this, &control, 0});
  action->source = g_idle_add(&AccessibleTree::OnAction, action.get());
  actions_.push_back(std::move(action));
}

gboolean AccessibleTree::OnAction(gpointer data) {
  auto* action = static_cast<PendingAction*>(data);
  AccessibleTree* self = action->tree;
  CControlUI* control = action->control;
  // Erasing frees the action; only the tree and control pointers copied above are used after it.
  self->actions_.remove_if([&](const auto& a) { return a.get() == action; });
  // The click may close the window and so destroy this tree: nothing is read after it.
  control->Activate();
  return G_SOURCE_REMOVE;
}

}  // namespace toolkit
