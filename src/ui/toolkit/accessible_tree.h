// The accessible side of one window's control tree: one ATK object per exposed control, kept
// as the children of the window's drawing surface in reading order (see accessible_facts.h),
// with the real text field standing in for the edit it lies over. Changes of the tree, names,
// states and values are announced to the accessibility bus on the next idle turn, and only once
// something asked the surface for its children, so a desktop without a screen reader pays
// nothing. The accessible objects act on their controls through here: focus, activation and
// screen rectangles. UI thread only.
#ifndef UI_TOOLKIT_ACCESSIBLE_TREE_H_
#define UI_TOOLKIT_ACCESSIBLE_TREE_H_

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "ui/toolkit/accessible_facts.h"
#include "ui/toolkit/cairo_ptr.h"
#include "ui/toolkit/geometry.h"

namespace toolkit {

class PaintManager;

class AccessibleTree {
 public:
  // The widget standing in for a control (the text field over the focused edit), else null.
  using NativeWidgetLookup = std::function<GtkWidget*(CControlUI*)>;

  // `manager` must outlive the tree.
  explicit AccessibleTree(PaintManager& manager);
  ~AccessibleTree();
  AccessibleTree(const AccessibleTree&) = delete;
  AccessibleTree& operator=(const AccessibleTree&) = delete;

  // `surface` is the widget whose accessible parents the controls; the tree notices when it
  // is destroyed. Once the surface is in its top-level window, the window's accessible gets the
  // role WindowRoleOf gives, kept up to date.
  void Attach(GtkWidget* surface, NativeWidgetLookup nativeFor);
  // What a top-level window is to a screen reader: a box over its owner (or one kept off the
  // task bar) is a dialog; a window that never takes the focus (a shadow drawn around another)
  // is nothing a user can act on, a redundant object GTK leaves out of the application's
  // windows when it is shown; any other window is a frame.
  static AtkRole WindowRoleOf(GtkWindow* window);
  // The tree behind a surface given to Attach, or null.
  static AccessibleTree* ForSurface(GtkWidget* surface);

  // The surface accessible's children (refreshed first when something changed).
  int GetChildCount();
  // Not referenced; null outside the range.
  AtkObject* GetChild(int index);
  int IndexOf(AtkObject* child) const;

  // Something in the tree may have changed.
  void Changed();
  // Compares with what was last announced and announces the differences now.
  void Refresh();
  // The control is being destroyed: its object is removed and detached.
  void Forget(CControlUI* control);

  // For the controls' objects.
  // The control's rectangle on screen (device pixels).
  Rect ScreenRect(const CControlUI& control) const;
  bool IsWindowShowing() const;
  // Gives the control the keyboard focus and its window the input focus; false when the
  // control does not take it.
  bool Focus(CControlUI& control);
  // Activates the control on the next idle turn (a click, as the pointer would): the caller on
  // the bus gets its answer before any dialog the click opens.
  void ActivateLater(CControlUI& control);

 private:
  struct Entry {
    GObjectPtr<AtkObject> object;
    AccessibleFacts announced;
  };
  struct PendingAction {
    AccessibleTree* tree;
    CControlUI* control;
    guint source;
  };
  static gboolean OnIdle(gpointer self);
  static void OnHierarchyChanged(GtkWidget* surface, GtkWidget*, gpointer self);
  static void OnWindowChanged(GObject* window, GParamSpec*, gpointer);
  void WatchWindow(GtkWidget* window);
  static gboolean OnAction(gpointer action);
  AtkObject* SurfaceAccessible() const;
  AtkObject* ObjectFor(CControlUI* control);
  void Announce(AtkObject* object, const AccessibleFacts& before, const AccessibleFacts& now);

  PaintManager& manager_;
  GtkWidget* surface_ = nullptr;  // not owned; nulled by GLib when destroyed
  GtkWidget* window_ = nullptr;   // the surface's top-level; likewise
  NativeWidgetLookup nativeFor_;
  std::map<CControlUI*, Entry> entries_;
  std::vector<AtkObject*> children_;  // held by entries_ or by their widgets
  std::list<std::unique_ptr<PendingAction>> actions_;
  bool active_ = false, dirty_ = true, refreshing_ = false;
  guint idle_ = 0;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_ACCESSIBLE_TREE_H_
