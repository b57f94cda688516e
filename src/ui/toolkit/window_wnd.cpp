#include "ui/toolkit/window_wnd.h"

#include <gtk/gtk.h>

#include <algorithm>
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

// How many shown dialogs hold a window's input, kept on the window itself.
constexpr char kHeldBy[] = "kv-dialogs-holding";

void changeHolds(GtkWindow* owner, int delta) {
  const int held =
      std::max(0, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(owner), kHeldBy)) + delta);
  g_object_set_data(G_OBJECT(owner), kHeldBy, GINT_TO_POINTER(held));
  gtk_widget_set_sensitive(GTK_WIDGET(owner), held == 0);
}

// Centres `window` on `owner` where the window manager really put it: the position GTK last
// asked for is not it while the owner is being placed.
void centreOn(GtkWindow* window, GtkWindow* owner) {
  GdkRectangle area{0, 0, 0, 0};
  GdkWindow* placed = gtk_widget_get_window(GTK_WIDGET(owner));
  if (placed && gtk_widget_get_mapped(GTK_WIDGET(owner))) {
    gdk_window_get_origin(placed, &area.x, &area.y);
    area.width = gdk_window_get_width(placed);
    area.height = gdk_window_get_height(placed);
  } else {
    gtk_window_get_position(owner, &area.x, &area.y);
    gtk_window_get_size(owner, &area.width, &area.height);
  }
  int w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  gtk_window_move(window, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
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
  HoldOwner(false);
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
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_decorated(window_, FALSE);
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  // A visual with alpha lets the round corners and shadows be transparent when the screen is
  // composited.
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(GTK_WIDGET(window_), visual);
  if (owner && owner->window_) {
    // A dialog: the desktop keeps it above its owner, places it as one and lets nothing else
    // of the program take input while it is open.
    gtk_window_set_transient_for(window_, owner->window_);
    gtk_window_set_modal(window_, TRUE);
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_DIALOG);
  }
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
  g_signal_connect(window_, "configure-event", G_CALLBACK(&CWindowWnd::OnOwnConfigure), this);
  g_signal_connect(window_, "realize", G_CALLBACK(&CWindowWnd::OnRealize), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&CWindowWnd::OnWindowState), this);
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
    HoldOwner(false);
    return;
  }
  HoldOwner(true);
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
  self->HoldOwner(false);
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
  GtkWindow* owner = gtk_window_get_transient_for(window_);
  if (owner && !centred_) {
    centred_ = true;
    // Tied to this window's life: the handler goes with it. Not after GTK's own handler, which
    // stops the emission. An owner not shown yet is centred on once it is placed.
    g_signal_connect_object(owner, "configure-event", G_CALLBACK(&CWindowWnd::OnOwnerConfigure),
                            window_, GConnectFlags(0));
  }
  if (owner && gtk_widget_get_visible(GTK_WIDGET(owner))) {
    centreOn(window_, owner);
    return;
  }
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor)
    gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(window_, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}

gboolean CWindowWnd::OnOwnerConfigure(GtkWidget* owner, GdkEvent*, gpointer window) {
  if (gtk_widget_get_visible(GTK_WIDGET(window)))
    centreOn(GTK_WINDOW(window), GTK_WINDOW(owner));
  return FALSE;
}

gboolean CWindowWnd::OnOwnConfigure(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<CWindowWnd*>(data);
  const int width = event->configure.width, height = event->configure.height;
  const bool resized = width != self->lastWidth_ || height != self->lastHeight_;
  self->lastWidth_ = width;
  self->lastHeight_ = height;
  // A dialog that grew for a longer text stays centred on its owner.
  if (resized && self->centred_) {
    if (GtkWindow* owner = gtk_window_get_transient_for(self->window_))
      centreOn(self->window_, owner);
  }
  return FALSE;
}

void CWindowWnd::HoldOwner(bool hold) {
  if (hold == (heldOwner_ != nullptr))
    return;
  if (!hold) {
    changeHolds(heldOwner_, -1);
    g_object_remove_weak_pointer(G_OBJECT(heldOwner_), reinterpret_cast<gpointer*>(&heldOwner_));
    heldOwner_ = nullptr;
    return;
  }
  GtkWindow* owner = window_ ? gtk_window_get_transient_for(window_) : nullptr;
  if (!owner)
    return;
  heldOwner_ = owner;
  g_object_add_weak_pointer(G_OBJECT(heldOwner_), reinterpret_cast<gpointer*>(&heldOwner_));
  changeHolds(heldOwner_, 1);
}

void CWindowWnd::SetFixedSize(bool fixed) {
  fixedSize_ = fixed;
  if (!window_)
    return;
  int w = 0, h = 0;
  gtk_window_get_default_size(window_, &w, &h);
  if (gtk_widget_get_realized(GTK_WIDGET(window_)))
    gtk_window_get_size(window_, &w, &h);
  if (fixed && w > 0 && h > 0) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = w;
    hints.min_height = hints.max_height = h;
    gtk_window_set_geometry_hints(
        window_, nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  ApplyFunctions();
}

void CWindowWnd::ApplyFunctions() {
  GdkWindow* gdkWindow = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!gdkWindow || !fixedSize_)
    return;
  // A dialog goes with its owner: it is neither minimised nor resized alone.
  const bool dialog = gtk_window_get_transient_for(window_) != nullptr;
  gdk_window_set_functions(gdkWindow, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE |
                                                                 (dialog ? 0 : GDK_FUNC_MINIMIZE)));
}

void CWindowWnd::SetFrameExtents(const Rect& margins) {
  frameExtents_ = margins;
  hasFrameExtents_ = true;
  GdkWindow* gdkWindow = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!gdkWindow)
    return;
  // The property is in device pixels; written by hand because GDK's own setter drops it when
  // all four are 0, and a window that draws its shadow elsewhere needs exactly that.
  const int scale = gdk_window_get_scale_factor(gdkWindow);
  const long extents[4] = {margins.left * scale, margins.right * scale, margins.top * scale,
                           margins.bottom * scale};
  gdk_property_change(gdkWindow, gdk_atom_intern_static_string("_GTK_FRAME_EXTENTS"),
                      gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(extents), 4);
}

gboolean CWindowWnd::OnWindowState(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<CWindowWnd*>(data);
  if (!self->fixedSize_)
    return FALSE;
  // Some window managers offer full screen whatever the hints say (openbox does for every
  // normal window): a fixed layout would break, so the window goes back to its size.
  const GdkWindowState state = event->window_state.new_window_state;
  if (state & GDK_WINDOW_STATE_FULLSCREEN)
    gtk_window_unfullscreen(self->window_);
  if (state & GDK_WINDOW_STATE_MAXIMIZED)
    gtk_window_unmaximize(self->window_);
  return FALSE;
}

void CWindowWnd::OnRealize(GtkWidget*, gpointer data) {
  auto* self = static_cast<CWindowWnd*>(data);
  self->ApplyFunctions();
  if (self->hasFrameExtents_)
    self->SetFrameExtents(self->frameExtents_);
}

void CWindowWnd::MoveWindow(int x, int y, int width, int height) {
  if (!window_)
    return;
  if (fixedSize_) {
    // The new size becomes the fixed one first: the old bounds would refuse it.
    GdkGeometry hints{};
    hints.min_width = hints.max_width = std::max(1, width);
    hints.min_height = hints.max_height = std::max(1, height);
    gtk_window_set_geometry_hints(
        window_, nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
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
