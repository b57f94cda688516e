/*
 * Hooks a draw handler onto the chosen window. On its first run it prints the wall-clock time in
 * nanoseconds and may end the process. The printed flag keeps this to one report per process, even
 * when several windows match.
 */
#include "ui/toolkit/first_frame_probe.h"

#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace toolkit {
namespace {

bool printed = false;

gboolean onDraw(GtkWidget* widget, cairo_t*, gpointer) {
  // The handler disconnects itself first, so later frames of this window no longer reach it.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&onDraw), nullptr);
  if (printed)
    return FALSE;
  printed = true;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::printf("first_frame_ns %lld\n",
              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  const char* exitNow = std::getenv("KV_TEST_FIRST_FRAME_EXIT");
  if (exitNow && std::strcmp(exitNow, "1") == 0)
    _exit(0);
  return FALSE;
}

}  // namespace

void watchFirstFrame(GtkWidget* window, const std::string& windowClass) {
  static const char* wanted = std::getenv("KV_TEST_FIRST_FRAME");
  if (!wanted || printed || windowClass != wanted)
    return;
  // After every other draw handler, so the frame is complete.
  g_signal_connect_after(window, "draw", G_CALLBACK(&onDraw), nullptr);
}

}  // namespace toolkit
