#include "system/gdk/window_front.h"

#include <gtk/gtk.h>

namespace utility::usystem {

void bringWindowToFront(GtkWindow* window) {
  if (!window)
    return;
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  GdkWindowState state = gdkWindow ? gdk_window_get_state(gdkWindow) : GdkWindowState(0);
  if (state & GDK_WINDOW_STATE_ICONIFIED)
    gtk_window_deiconify(window);
  if (state & GDK_WINDOW_STATE_ABOVE) {
    gtk_widget_show(GTK_WIDGET(window));
    return;
  }
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_keep_above(window, FALSE);
}

}  // namespace utility::usystem
