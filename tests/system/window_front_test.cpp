/*
 * Checks that bringWindowToFront accepts a null window and makes a realized but hidden GTK window
 * visible without the keep-above state, skipping when no display is available.
 */
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "system/gdk/window_front.h"

namespace {

TEST(BringWindowToFrontTest, ShowsAHiddenWindowWithoutPinningItAbove) {
  utility::usystem::bringWindowToFront(nullptr);  // harmless
  if (!gtk_init_check(nullptr, nullptr))
    GTEST_SKIP() << "no display";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(window);
  ASSERT_FALSE(gtk_widget_get_visible(window));
  utility::usystem::bringWindowToFront(GTK_WINDOW(window));
  EXPECT_TRUE(gtk_widget_get_visible(window));
  // Handles up to 100 pending events without blocking, so state changes for the window arrive
  // before it is read.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(window));
  EXPECT_FALSE(state & GDK_WINDOW_STATE_ABOVE);
  gtk_widget_destroy(window);
}

}  // namespace
