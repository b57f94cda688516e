/*
 * Keeps the quit handler, a posted flag and the id of a pending idle source in function-local
 * statics. Posting sets the flag and schedules at most one idle callback at a time. That callback
 * clears the id before running the handler, so a post made from inside the handler schedules a new
 * run.
 */
#include "ui/toolkit/quit_message.h"

#include <glib.h>

#include <utility>

namespace toolkit {
namespace {

std::function<void()>& quitHandler() {
  static std::function<void()> handler;
  return handler;
}

bool& posted() {
  static bool value = false;
  return value;
}

guint& pendingSource() {
  static guint source = 0;
  return source;
}

}  // namespace

void SetQuitHandler(std::function<void()> handler) {
  quitHandler() = std::move(handler);
}

void PostQuitMessage() {
  posted() = true;
  if (pendingSource() != 0)
    return;
  pendingSource() = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer) -> gboolean {
        pendingSource() = 0;
        if (quitHandler())
          quitHandler()();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

bool QuitMessagePosted() {
  return posted();
}

}  // namespace toolkit
