// The process-wide UI task dispatcher on a private GLib context that the test thread iterates,
// for tests of the model's worker threads and the callbacks they post. One object at a time.
#ifndef TESTS_MODEL_UI_LOOP_H_
#define TESTS_MODEL_UI_LOOP_H_

#include <glib.h>

#include <chrono>
#include <functional>

#include "transfer/ui_task_dispatcher.h"

namespace model_testing {

class UiLoop {
 public:
  UiLoop() : context_(g_main_context_new()) {
    ok_ = UiTaskDispatcher::create(context_);
    // Bounds every blocking iteration, so that the loops below keep their deadlines.
    heartbeat_ = g_timeout_source_new(20);
    g_source_set_callback(
        heartbeat_, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(heartbeat_, context_);
  }
  ~UiLoop() {
    if (ok_)
      UiTaskDispatcher::destroyForTesting();
    g_source_destroy(heartbeat_);
    g_source_unref(heartbeat_);
    g_main_context_unref(context_);
  }
  UiLoop(const UiLoop&) = delete;
  UiLoop& operator=(const UiLoop&) = delete;

  bool ok() const { return ok_; }

  // Runs the UI loop until `done` holds or `bound` ran out; returns whether it holds.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      g_main_context_iteration(context_, TRUE);
    }
    return true;
  }
  // Runs what is ready now, without blocking.
  void drain() {
    for (int i = 0; i < 1000 && g_main_context_iteration(context_, FALSE); ++i) {
    }
  }

 private:
  GMainContext* context_;
  GSource* heartbeat_;
  bool ok_ = false;
};

}  // namespace model_testing

#endif  // TESTS_MODEL_UI_LOOP_H_
