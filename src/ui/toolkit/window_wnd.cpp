#include "ui/toolkit/window_wnd.h"

#include <gtk/gtk.h>

#include <set>

#include "log/log.h"

namespace toolkit {
namespace {

std::map<CWindowWnd*, std::unique_ptr<CWindowWnd>>& ownedWindows() {
  static std::map<CWindowWnd*, std::unique_ptr<CWindowWnd>> windows;
  return windows;
}

struct CloseRequest {
  CWindowWnd* window;
  int code;
};

gboolean deleteOwned(gpointer data) {
  ownedWindows().erase(static_cast<CWindowWnd*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

bool InitGtk(int* argc, char*** argv) {
  gdk_set_allowed_backends("x11");
  return gtk_init_check(argc, argv);
}

void CWindowWnd::Adopt(std::unique_ptr<CWindowWnd> window) {
  CWindowWnd* raw = window.get();
  ownedWindows()[raw] = std::move(window);
}

void CWindowWnd::DestroyOwnedWindows() {
  // A final message may close or make other windows: take them one at a time.
  for (int guard = 0; guard < 1000 && !ownedWindows().empty(); ++guard) {
    auto first = ownedWindows().begin();
    std::unique_ptr<CWindowWnd> window = std::move(first->second);
    // A deletion already scheduled for it finds nothing left to erase.
    ownedWindows().erase(first);
    window->DestroyWindow();
  }
}

CWindowWnd::~CWindowWnd() {
  for (auto& [source, code] : pendingCloses_)
    g_source_remove(source);
  for (auto& [id, timer] : timers_)
    g_source_remove(timer.first);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

bool CWindowWnd::Create(CWindowWnd* owner, const std::string& title, unsigned int flags) {
  if (window_)
    return false;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  owner_ = owner;
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_decorated(window_, FALSE);
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  // A visual with alpha lets the round corners and shadows be transparent when the screen is
  // composited.
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(GTK_WIDGET(window_), visual);
  if (owner && owner->window_)
    gtk_window_set_transient_for(window_, owner->window_);
  if (flags & kToolWindow) {
    gtk_window_set_skip_taskbar_hint(window_, TRUE);
    gtk_window_set_skip_pager_hint(window_, TRUE);
  }
  if (flags & kNoActivate) {
    gtk_window_set_accept_focus(window_, FALSE);
    gtk_window_set_focus_on_map(window_, FALSE);
  }
  g_signal_connect(window_, "delete-event", G_CALLBACK(&CWindowWnd::OnDeleteEvent), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&CWindowWnd::OnDestroySignal), this);
  if (!OnCreate()) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    window_ = nullptr;
    return false;
  }
  return true;
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  if (!window_)
    return;
  if (!show) {
    gtk_widget_hide(GTK_WIDGET(window_));
    return;
  }
  gtk_widget_show(GTK_WIDGET(window_));
  if (takeFocus)
    gtk_window_present(window_);
}

void CWindowWnd::Close(int code) {
  if (!window_)
    return;
  auto* request = new CloseRequest{this, code};
  guint source = g_idle_add_full(G_PRIORITY_DEFAULT, &CWindowWnd::OnCloseIdle, request,
                                 [](gpointer data) { delete static_cast<CloseRequest*>(data); });
  pendingCloses_[source] = code;
}

gboolean CWindowWnd::OnCloseIdle(gpointer data) {
  auto* request = static_cast<CloseRequest*>(data);
  CWindowWnd* self = request->window;
  self->pendingCloses_.erase(g_source_get_id(g_main_current_source()));
  if (self->window_)
    self->HandleMessage({WindowMessage::kClose, request->code, 0});
  return G_SOURCE_REMOVE;
}

gboolean CWindowWnd::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  // The user or the system asked (title-bar menu, Alt+F4, task bar): code 0.
  static_cast<CWindowWnd*>(self)->HandleMessage({WindowMessage::kClose, 0, 0});
  return TRUE;
}

bool CWindowWnd::HandleMessage(const WindowMessage& msg) {
  if (msg.kind == WindowMessage::kClose) {
    DestroyWindow();
    return true;
  }
  return false;
}

void CWindowWnd::DestroyWindow() {
  if (!window_)
    return;
  HandleMessage({WindowMessage::kDestroy, 0, 0});
  if (window_)
    gtk_widget_destroy(GTK_WIDGET(window_));
}

void CWindowWnd::OnDestroySignal(GtkWidget*, gpointer data) {
  auto* self = static_cast<CWindowWnd*>(data);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  self->window_ = nullptr;
  for (auto& [id, timer] : self->timers_)
    g_source_remove(timer.first);
  self->timers_.clear();
  self->OnFinalMessage();
  if (ownedWindows().count(self))
    g_idle_add(&deleteOwned, self);
}

void CWindowWnd::CenterWindow() {
  if (!window_)
    return;
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  GdkRectangle area{0, 0, 0, 0};
  if (owner_ && owner_->window_ && gtk_widget_get_visible(GTK_WIDGET(owner_->window_))) {
    Rect r = owner_->GetWindowRect();
    area = {r.left, r.top, r.width(), r.height()};
  } else {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
      monitor = gdk_display_get_monitor(display, 0);
    if (monitor)
      gdk_monitor_get_workarea(monitor, &area);
  }
  gtk_window_move(window_, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}

void CWindowWnd::MoveWindow(int x, int y, int width, int height) {
  if (!window_)
    return;
  gtk_window_move(window_, x, y);
  gtk_window_resize(window_, std::max(1, width), std::max(1, height));
}

Rect CWindowWnd::GetWindowRect() const {
  if (!window_)
    return {};
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  return {x, y, x + w, y + h};
}

void CWindowWnd::SetWindowText(const std::string& title) {
  if (window_)
    gtk_window_set_title(window_, title.c_str());
}

void CWindowWnd::Minimize() {
  if (window_)
    gtk_window_iconify(window_);
}

void CWindowWnd::EnableWindow(bool enable) {
  if (window_)
    gtk_widget_set_sensitive(GTK_WIDGET(window_), enable);
}

bool CWindowWnd::IsWindowVisible() const {
  return window_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}

gboolean CWindowWnd::OnTimerSource(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  // The handler may kill this timer: nothing is read after the call.
  timer->window->HandleMessage({WindowMessage::kTimer, timer->id, 0});
  return G_SOURCE_CONTINUE;
}

bool CWindowWnd::SetTimer(int id, unsigned int elapseMs) {
  if (!window_ || elapseMs == 0)
    return false;
  KillTimer(id);
  auto timer = std::make_unique<Timer>(Timer{this, id});
  guint source = g_timeout_add(elapseMs, &CWindowWnd::OnTimerSource, timer.get());
  timers_[id] = {source, std::move(timer)};
  return true;
}

void CWindowWnd::KillTimer(int id) {
  auto found = timers_.find(id);
  if (found == timers_.end())
    return;
  g_source_remove(found->second.first);
  timers_.erase(found);
}

}  // namespace toolkit
