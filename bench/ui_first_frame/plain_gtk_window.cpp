// The yardstick: a plain GTK 3 window of the main window's size with one label, closed after
// its first frame.
#include <gtk/gtk.h>

#include "first_frame_clock.h"

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv))
    return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Korvane模拟器");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 400);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new("正在准备安装环境 ..."));
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  bench::quitAfterFirstFrame(window);
  gtk_widget_show_all(window);
  gtk_main();
  gtk_widget_destroy(window);
  return 0;
}
