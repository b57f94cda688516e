// Runs the default GLib main context until a condition holds, for tests of windows and tasks on
// the UI loop.
#ifndef TESTS_SUPPORT_SPIN_UNTIL_H_
#define TESTS_SUPPORT_SPIN_UNTIL_H_

#include <glib.h>

#include <functional>

namespace testing_support {

// Runs the loop until `done` holds, at most about ten seconds (a heartbeat wakes it up); the
// last answer of `done`.
inline bool spinUntil(const std::function<bool()>& done) {
  guint beat = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = false;
  for (int i = 0; i < 1000 && !(ok = done()); ++i)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(beat);
  return ok;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SPIN_UNTIL_H_
