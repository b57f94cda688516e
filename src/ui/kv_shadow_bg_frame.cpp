/*
 * Computes where the shadow sits around the main window and runs the shadow frame. Its input shape
 * is emptied so the pointer passes through it. placeBehind moves it and restacks it just under the
 * main window. A desktop close sent to it goes to onSystemClose and does not close it.
 */
#include "ui/kv_shadow_bg_frame.h"

#include <gtk/gtk.h>

#include <utility>

#include "log/log.h"

// Example at scale 1: a main window at (100, 100) sized 400x300 gives a shadow at (51, 59) sized
// 498x398, so margins of 49 left, 41 top, 49 right and 57 bottom.
toolkit::Rect shadowPlacement(const toolkit::Rect& mainRect, const toolkit::ScaleState& scale) {
  const int left = mainRect.left - scale.scale(49);
  const int top = mainRect.top - scale.scale(41);
  return {left, top, left + mainRect.width() + scale.scale(98),
          top + mainRect.height() + scale.scale(98)};
}

toolkit::Rect shadowMargin(const toolkit::ScaleState& scale) {
  const int left = scale.scale(49), top = scale.scale(41);
  // Right and bottom are what remains of s(98) after left and top: at scale 1, 49 and 57.
  return {left, top, scale.scale(98) - left, scale.scale(98) - top};
}

std::optional<toolkit::Rect> KVShadowBgFrame::ShadowMargin() const {
  return shadowMargin(GetPaintManager().GetScale());
}

KVShadowBgFrame::KVShadowBgFrame(std::function<void()> onFinal, std::function<void()> onSystemClose)
    : onFinal_(std::move(onFinal)), onSystemClose_(std::move(onSystemClose)) {}

bool KVShadowBgFrame::HandleMessage(const toolkit::WindowMessage& msg) {
  if (msg.kind == toolkit::WindowMessage::kClose && msg.wParam == 0) {
    if (onSystemClose_)
      onSystemClose_();
    return true;
  }
  return toolkit::WindowImplBase::HandleMessage(msg);
}

void KVShadowBgFrame::InitWindow() {
  GtkWidget* widget = GTK_WIDGET(GetHWND());
  // An empty input shape: presses and moves fall through to whatever lies below.
  cairo_region_t* nowhere = cairo_region_create();
  gtk_widget_input_shape_combine_region(widget, nowhere);
  cairo_region_destroy(nowhere);
}

void KVShadowBgFrame::placeBehind(toolkit::CWindowWnd& main) {
  const toolkit::Rect r = shadowPlacement(main.GetWindowRect(), GetPaintManager().GetScale());
  MoveWindow(r.left, r.top, r.width(), r.height());
  ShowWindow(true, false);
  GtkWindow* mainWindow = main.GetHWND();
  GdkWindow* below = gtk_widget_get_window(GTK_WIDGET(GetHWND()));
  GdkWindow* above = mainWindow ? gtk_widget_get_window(GTK_WIDGET(mainWindow)) : nullptr;
  if (!below || !above) {
    KV_LOG("shadow not restacked: a window is not realised");
    return;
  }
  // FALSE stacks `below` directly under `above`.
  gdk_window_restack(below, above, FALSE);
}

void KVShadowBgFrame::OnSize(int width, int height) {
  KV_LOG("OnSize, w = %d, h = %d", width, height);
}

void KVShadowBgFrame::OnFinalMessage() {
  if (onFinal_)
    onFinal_();
  toolkit::WindowImplBase::OnFinalMessage();
}
