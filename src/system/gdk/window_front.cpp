#include "system/gdk/window_front.h"

#include <gdk/gdkx.h>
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
  // A window manager that prevents focus stealing refuses an activation that comes with no
  // time, or with one older than the user's last action in another window: the second launch
  // is the user's action now, so the request carries the server's time.
  if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow))
    gtk_window_present_with_time(window, gdk_x11_get_server_time(gdkWindow));
  else
    gtk_window_present(window);
  // Some (openbox) focus the window on that request without lifting it; a restack request of
  // the focused window is honoured.
  if (gdkWindow)
    gdk_window_raise(gdkWindow);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_keep_above(window, FALSE);
}

}  // namespace utility::usystem
