#include "ui/toolkit/window_cues.h"

#include <string>

#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/resource_access.h"

namespace toolkit {

WindowCues::~WindowCues() {
  if (!window_)
    return;
  g_signal_handlers_disconnect_by_data(window_, this);
  g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

void WindowCues::Attach(GtkWindow* window) {
  window_ = GTK_WIDGET(window);
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(&WindowCues::OnActiveChanged), this);
  manager_.SetWindowActive(gtk_window_is_active(window));
  // GTK asks on every move of the pointer (after its hover delay) what the tip is there.
  gtk_widget_set_has_tooltip(window_, TRUE);
  g_signal_connect(window_, "query-tooltip", G_CALLBACK(&WindowCues::OnQueryTooltip), this);
}

void WindowCues::OnActiveChanged(GObject* window, GParamSpec*, gpointer self) {
  static_cast<WindowCues*>(self)->manager_.SetWindowActive(
      gtk_window_is_active(GTK_WINDOW(window)));
}

gboolean WindowCues::OnQueryTooltip(GtkWidget*,
                                    gint x,
                                    gint y,
                                    gboolean keyboard,
                                    GtkTooltip* tooltip,
                                    gpointer self) {
  PaintManager& manager = static_cast<WindowCues*>(self)->manager_;
  // Asked from the keyboard, the tip is the focused control's.
  CControlUI* control = keyboard ? manager.GetFocus() : manager.FindControl(x, y);
  if (!control || control->GetToolTip().empty())
    return FALSE;
  const std::string text = resolveText(control->GetToolTip());
  if (text.empty())
    return FALSE;
  gtk_tooltip_set_text(tooltip, text.c_str());
  // The tip stays while the pointer stays on the control and is placed by it.
  const Rect& r = control->GetPos();
  GdkRectangle area{r.left, r.top, r.width(), r.height()};
  gtk_tooltip_set_tip_area(tooltip, &area);
  return TRUE;
}

}  // namespace toolkit
