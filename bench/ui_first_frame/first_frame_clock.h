// The moment a program's first frame is painted, printed once as "first_frame_ns <n>"
// (CLOCK_REALTIME nanoseconds, so a launching script can subtract its own start time), after
// which the GTK main loop ends.
#ifndef BENCH_UI_FIRST_FRAME_FIRST_FRAME_CLOCK_H_
#define BENCH_UI_FIRST_FRAME_FIRST_FRAME_CLOCK_H_

#include <gtk/gtk.h>
#include <time.h>

#include <cstdio>

namespace bench {

// Connected after every other "draw" handler of the window, so the frame is complete.
inline gboolean onFirstDraw(GtkWidget* widget, cairo_t*, gpointer) {
  static bool seen = false;
  if (seen)
    return FALSE;
  seen = true;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::printf("first_frame_ns %lld\n",
              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&onFirstDraw), nullptr);
  gtk_main_quit();
  return FALSE;
}

inline void quitAfterFirstFrame(GtkWidget* window) {
  g_signal_connect_after(window, "draw", G_CALLBACK(&onFirstDraw), nullptr);
}

}  // namespace bench

#endif  // BENCH_UI_FIRST_FRAME_FIRST_FRAME_CLOCK_H_
