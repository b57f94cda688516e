// What a skinned window shows of where the keyboard and the pointer are, kept in step with the
// desktop: the focus ring only while the window is the active one (a dialog over it takes the
// ring along with the focus), and the tool tips of the controls, shown by GTK's own tool-tip
// machinery so that they come with the desktop's delay, placement and theme. UI thread only.
#ifndef UI_TOOLKIT_WINDOW_CUES_H_
#define UI_TOOLKIT_WINDOW_CUES_H_

#include <gtk/gtk.h>

#include "ui/toolkit/paint_manager.h"

namespace toolkit {

class WindowCues {
 public:
  // `manager` must outlive the cues.
  explicit WindowCues(PaintManager& manager) : manager_(manager) {}
  ~WindowCues();
  WindowCues(const WindowCues&) = delete;
  WindowCues& operator=(const WindowCues&) = delete;

  // `window` is the top-level the manager paints, in the manager's coordinates; the cues
  // notice when it is destroyed.
  void Attach(GtkWindow* window);

 private:
  static void OnActiveChanged(GObject* window, GParamSpec*, gpointer self);
  static gboolean OnQueryTooltip(GtkWidget*,
                                 gint x,
                                 gint y,
                                 gboolean keyboard,
                                 GtkTooltip* tooltip,
                                 gpointer self);

  PaintManager& manager_;
  GtkWidget* window_ = nullptr;  // not owned; nulled by GLib when destroyed
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_WINDOW_CUES_H_
