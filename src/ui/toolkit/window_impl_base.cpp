/*
 * Hosts a skin inside a GTK top-level: OnCreate loads the skin, hands it to the paint manager,
 * sizes the window, adds a GtkFixed drawing surface and connects the static GTK handlers. Those
 * handlers pass draw, pointer, key, configure and focus events to the paint manager in window
 * pixels. The manager calls back through the PaintHost methods to invalidate, ask for a layout and
 * report focus moves and edit text changes. One GtkEntry, made on first use and reused, lies over
 * whichever Edit control has the focus. Layout requests are gathered into one high-priority idle
 * callback.
 */
#include "ui/toolkit/window_impl_base.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "log/log.h"
#include "ui/toolkit/container_ui.h"
#include "ui/toolkit/edit_ui.h"
#include "ui/toolkit/first_frame_probe.h"
#include "ui/toolkit/label_ui.h"
#include "ui/toolkit/paint_context.h"
#include "ui/toolkit/skin_loader.h"
#include "ui/toolkit/skin_surface.h"
#include "ui/toolkit/tree_painter.h"
#include "ui/toolkit/window_shape.h"
#include "ui/toolkit/window_tree_dump.h"

namespace toolkit {
namespace {

// The line around a box's card where no compositor draws its shadow: a neutral grey that parts
// the white card from a white window on every skin.
constexpr double kCardEdgeGrey = 0xC8 / 255.0;

// Which resize edge a press at (x, y) hits, or -1.
int sizeEdge(const Rect& box, Size client, int x, int y) {
  // A side counts only when its size-box width is positive, so an all-zero box never hits.
  // Example: box 4 on each side, client 300x200, press at (2, 1): l and t are true, and corners
  // are tested first, giving north-west.
  bool l = box.left > 0 && x < box.left;
  bool r = box.right > 0 && x >= client.cx - box.right;
  bool t = box.top > 0 && y < box.top;
  bool b = box.bottom > 0 && y >= client.cy - box.bottom;
  if (t && l)
    return GDK_WINDOW_EDGE_NORTH_WEST;
  if (t && r)
    return GDK_WINDOW_EDGE_NORTH_EAST;
  if (b && l)
    return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (b && r)
    return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (t)
    return GDK_WINDOW_EDGE_NORTH;
  if (b)
    return GDK_WINDOW_EDGE_SOUTH;
  if (l)
    return GDK_WINDOW_EDGE_WEST;
  if (r)
    return GDK_WINDOW_EDGE_EAST;
  return -1;
}

// Tests that read the window tree learn of every change.
void treeChanged() {
  // Get returns null when no dump exists, and then nothing happens.
  if (WindowTreeDump* dump = WindowTreeDump::Get())
    dump->Changed();
}

void onMapChanged(GtkWidget*, gpointer) {
  treeChanged();
}

}  // namespace

WindowImplBase::WindowImplBase() {
  // Registered before any skin is attached, so the manager's notifications and host calls reach
  // this window from the start.
  manager_.AddNotifier(this);
  manager_.SetHost(this);
  if (WindowTreeDump* dump = WindowTreeDump::Get())
    dump->Add(this);
}

WindowImplBase::~WindowImplBase() {
  // A pending layout idle is removed first; otherwise its callback would run later with a pointer
  // to this destroyed window.
  if (layoutIdle_)
    g_source_remove(layoutIdle_);
  manager_.SetHost(nullptr);
  manager_.RemoveNotifier(this);
  if (WindowTreeDump* dump = WindowTreeDump::Get())
    dump->Remove(this);
}

bool WindowImplBase::OnCreate() {
  SkinLoader loader(controlFactory(), this);
  std::string file = GetSkinFile();
  std::optional<WindowSkin> skin = loader.Load(file);
  // A failed load is logged and returns false before any widget is added or signal connected.
  if (!skin) {
    KV_LOG("window %s: skin %s not built", GetWindowClassName().c_str(), file.c_str());
    return false;
  }
  manager_.AttachSkin(std::move(*skin));
  GtkWindow* window = GetHWND();
  GtkWidget* widget = GTK_WIDGET(window);
  Size size = manager_.GetInitSize();
  Size min = manager_.GetMinInfo();
  // GTK needs a positive default size, so a skin size of 0 becomes 1.
  gtk_window_set_default_size(window, std::max(1, size.cx), std::max(1, size.cy));
  manager_.SetClientSize(size);
  // Minimum-size hints are set only when the skin gives a positive minimum in at least one
  // direction.
  if (min.cx > 0 || min.cy > 0) {
    GdkGeometry hints{};
    hints.min_width = min.cx;
    hints.min_height = min.cy;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // Resizable for code and size boxes; the window has no frame to resize it by otherwise. The
  // window manager may not resize it: the layouts are made for the skin's sizes.
  gtk_window_set_resizable(window, TRUE);
  const Rect& sizeBox = manager_.GetWindowAttributes().sizeBox;
  // An all-zero size box, which sizeEdge never hits, makes the window fixed in size.
  SetFixedSize(sizeBox.left == 0 && sizeBox.top == 0 && sizeBox.right == 0 && sizeBox.bottom == 0);
  // Only a layered skin with a positive root inset yields a margin to pass on as frame extents.
  if (const std::optional<Rect> margin = ShadowMargin())
    SetFrameExtents(*margin);
  fixed_ = NewSkinSurface();
  // The accessible tree gets the real GtkEntry for the Edit control being edited and no widget for
  // any other control.
  accessible_.Attach(fixed_, [this](CControlUI* control) -> GtkWidget* {
    return control == editing_ && entry_ ? entry_ : nullptr;
  });
  gtk_container_add(GTK_CONTAINER(window), fixed_);
  gtk_widget_show(fixed_);
  // These event kinds must be selected on the window for the handlers below to receive them.
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                    GDK_KEY_PRESS_MASK | GDK_STRUCTURE_MASK |
                                    GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(widget, "draw", G_CALLBACK(&WindowImplBase::OnDraw), this);
  // Press and release share OnButton, which tells them apart by event type.
  g_signal_connect(widget, "button-press-event", G_CALLBACK(&WindowImplBase::OnButton), this);
  g_signal_connect(widget, "button-release-event", G_CALLBACK(&WindowImplBase::OnButton), this);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(&WindowImplBase::OnMotion), this);
  g_signal_connect(widget, "leave-notify-event", G_CALLBACK(&WindowImplBase::OnLeave), this);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(&WindowImplBase::OnKey), this);
  g_signal_connect(widget, "configure-event", G_CALLBACK(&WindowImplBase::OnConfigure), this);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(&WindowImplBase::OnFocusIn), this);
  g_signal_connect(widget, "map", G_CALLBACK(&WindowImplBase::OnMap), this);
  cues_.Attach(window);
  // Map and unmap are reported to the tree dump only when a dump exists at creation.
  if (WindowTreeDump::Get()) {
    g_signal_connect(widget, "map", G_CALLBACK(&onMapChanged), nullptr);
    g_signal_connect(widget, "unmap", G_CALLBACK(&onMapChanged), nullptr);
  }
  watchFirstFrame(widget, GetWindowClassName());
  // InitWindow runs before the window-init notification and the first layout, so controls it
  // changes are laid out with the rest.
  InitWindow();
  manager_.SendWindowInit();
  manager_.LayoutIfNeeded();
  // Shaping uses the laid-out skin, so it comes after LayoutIfNeeded.
  ShapeToOpaquePixels(widget, manager_);
  return true;
}

bool WindowImplBase::HandleMessage(const WindowMessage& msg) {
  switch (msg.kind) {
    case WindowMessage::kSize:
      // For kSize, wParam and lParam carry width and height, as OnConfigure sends them.
      OnSize(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
      break;
    case WindowMessage::kSetFocus:
      OnSetFocus();
      break;
    case WindowMessage::kDestroy:
      TreeChanged();
      // The entry is hidden and editing_ cleared before the subclass's OnDestroy runs.
      HideEntry();
      // A dialog closing hands the keyboard back to its owner, whose focused control kept
      // its focus meanwhile (a hidden owner, one being quit, stays hidden).
      if (GtkWindow* window = GetHWND(); window && gtk_window_is_active(window)) {
        GtkWindow* owner = gtk_window_get_transient_for(window);
        if (owner && gtk_widget_get_visible(GTK_WIDGET(owner)))
          gtk_window_present(owner);
      }
      OnDestroy();
      // kDestroy ends here; neither HandleCustomMessage nor CWindowWnd sees it.
      return true;
    default:
      break;
  }
  // Every other kind, kSize and kSetFocus included after their hooks, goes to the subclass first,
  // then to CWindowWnd.
  if (HandleCustomMessage(msg))
    return true;
  return CWindowWnd::HandleMessage(msg);
}

void WindowImplBase::Notify(Notification& msg) {
  if (pump_.LoopDispatch(msg))
    return;
  // A handler registered with the pump wins; only clicks no pump handler claimed get the defaults.
  if (msg.type != "click" || !msg.sender)
    return;
  if (msg.sender->GetName() == "closebtn")
    Close(1);
  else if (msg.sender->GetName() == "minbtn")
    Minimize();
}

GtkWidget* WindowImplBase::GetEditEntryForTesting() const {
  return editing_ ? entry_ : nullptr;
}

void WindowImplBase::TreeChanged() {
  // Tells both the test dump and the accessible tree; the free treeChanged tells only the dump.
  treeChanged();
  accessible_.Changed();
}

void WindowImplBase::InvalidateRect(const Rect& rect) {
  TreeChanged();
  // Only the given area is queued for redraw, and only once the window exists.
  if (GtkWindow* window = GetHWND())
    gtk_widget_queue_draw_area(GTK_WIDGET(window), rect.left, rect.top, rect.width(),
                               rect.height());
}

void WindowImplBase::LayoutNeeded() {
  TreeChanged();
  // A pending idle already covers this request; before the window exists OnCreate does the first
  // layout itself.
  if (layoutIdle_ || !GetHWND())
    return;
  // Many changes in one handler give one layout.
  layoutIdle_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &WindowImplBase::OnLayoutIdle, this, nullptr);
}

gboolean WindowImplBase::OnLayoutIdle(gpointer data) {
  auto* self = static_cast<WindowImplBase*>(data);
  // Cleared before laying out, so a layout that asks for another one schedules a new idle instead
  // of being dropped.
  self->layoutIdle_ = 0;
  self->manager_.LayoutIfNeeded();
  // The entry follows its Edit control, which the layout may have moved.
  self->PlaceEntry();
  return G_SOURCE_REMOVE;
}

void WindowImplBase::ControlDestroyed(CControlUI* control) {
  accessible_.Forget(control);
}

void WindowImplBase::FocusChanged(CControlUI* focus) {
  TreeChanged();
  // Focus on another Edit control reuses the entry for it, focus on the same Edit changes nothing,
  // and focus on any other control or on none hides the entry.
  auto* edit = dynamic_cast<CEditUI*>(focus);
  if (edit && edit != editing_ && GetHWND())
    ShowEntry(edit);
  else if (!edit)
    HideEntry();
}

void WindowImplBase::EditTextChanged(CEditUI* edit) {
  if (edit != editing_ || !entry_)
    return;
  // The flag keeps OnEntryChanged from reporting this program-set text back to the Edit as a user
  // edit.
  syncingEntry_ = true;
  gtk_entry_set_text(GTK_ENTRY(entry_), edit->GetText().c_str());
  syncingEntry_ = false;
}

void WindowImplBase::ShowEntry(CEditUI* edit) {
  // The entry is made once, put at (0, 0) in the fixed surface and moved by PlaceEntry; its
  // signals stay connected for the window's life.
  if (!entry_) {
    entry_ = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(entry_), FALSE);
    gtk_fixed_put(GTK_FIXED(fixed_), entry_, 0, 0);
    g_signal_connect(entry_, "changed", G_CALLBACK(&WindowImplBase::OnEntryChanged), this);
    g_signal_connect(entry_, "activate", G_CALLBACK(&WindowImplBase::OnEntryActivate), this);
    g_signal_connect(entry_, "focus-out-event", G_CALLBACK(&WindowImplBase::OnEntryFocusOut), this);
  }
  editing_ = edit;
  const ScaleState& scale = manager_.GetScale();
  // The Edit control's font, shifted by the scale's font offset unless the control is marked
  // no-scale.
  const FontInfo& font = manager_.GetFonts().get(
      manager_.GetFonts().effectiveId(edit->GetFont(), edit->IsNoScale() ? 0 : scale.fontOffset()));
  Color bk = edit->GetNativeBkColor();
  // Colours keep only their low 24 bits, printed as six hex digits: 0xFF336699 gives #336699.
  char css[512];
  std::snprintf(css, sizeof css,
                "entry { background: #%06X; color: #%06X; border: none; border-radius: 0;"
                " box-shadow: none; min-height: 0; padding: 0 4px; font-family: \"%s\";"
                " font-size: %dpx; }",
                bk & 0xFFFFFFu, edit->GetTextStyle(scale).color & 0xFFFFFFu, font.face.c_str(),
                font.size);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(entry_), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference, so the local one is dropped right after adding.
  g_object_unref(provider);
  // Set-up changes to length, modes and text happen under the flag, so none reaches the Edit as a
  // user edit.
  syncingEntry_ = true;
  // A negative maximum becomes 0, which GTK takes as no limit.
  gtk_entry_set_max_length(GTK_ENTRY(entry_), std::max(0, edit->GetMaxChar()));
  gtk_entry_set_visibility(GTK_ENTRY(entry_), !edit->IsPasswordMode());
  gtk_editable_set_editable(GTK_EDITABLE(entry_), !edit->IsReadOnly());
  gtk_entry_set_text(GTK_ENTRY(entry_), edit->GetText().c_str());
  syncingEntry_ = false;
  // Clearing the last placement makes PlaceEntry move and size the entry even when the new Edit's
  // rectangle equals the previous one's.
  lastPlacement_ = {};
  PlaceEntry();
  gtk_widget_show(entry_);
  gtk_widget_grab_focus(entry_);
  // -1 puts the cursor after the last character.
  gtk_editable_set_position(GTK_EDITABLE(entry_), -1);
}

void WindowImplBase::PlaceEntry() {
  if (!editing_ || !entry_)
    return;
  Rect r = editing_->GetTextRect(manager_.GetScale());
  // An unchanged text rectangle means no move, so each layout idle touches the entry only when its
  // Edit moved or resized.
  if (r == lastPlacement_)
    return;
  lastPlacement_ = r;
  gtk_fixed_move(GTK_FIXED(fixed_), entry_, r.left, r.top);
  // Size requests stay at least 1x1 even for an empty rectangle.
  gtk_widget_set_size_request(entry_, std::max(1, r.width()), std::max(1, r.height()));
}

void WindowImplBase::HideEntry() {
  // Does nothing when no Edit is being edited, so repeated hides are harmless.
  if (!editing_)
    return;
  editing_ = nullptr;
  if (entry_)
    gtk_widget_hide(entry_);
  if (GtkWindow* window = GetHWND()) {
    // Clearing the GTK focus takes it off the hidden entry; the redraw repaints the Edit control
    // the entry covered.
    gtk_window_set_focus(window, nullptr);
    gtk_widget_queue_draw(GTK_WIDGET(window));
  }
}

void WindowImplBase::OnEntryChanged(GtkWidget* entry, gpointer data) {
  auto* self = static_cast<WindowImplBase*>(data);
  // Changes made by the code itself, or arriving while no Edit is edited, are not user edits.
  if (self->syncingEntry_ || !self->editing_)
    return;
  self->editing_->OnUserEdit(gtk_entry_get_text(GTK_ENTRY(entry)));
}

void WindowImplBase::OnEntryActivate(GtkWidget*, gpointer data) {
  auto* self = static_cast<WindowImplBase*>(data);
  if (self->editing_)
    self->editing_->OnUserReturn();
}

gboolean WindowImplBase::OnEntryFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* self = static_cast<WindowImplBase*>(data);
  // When the entry loses GTK focus while its Edit still has the manager's focus, the manager's
  // focus is cleared too.
  if (self->editing_ && self->manager_.GetFocus() == self->editing_)
    self->manager_.SetFocus(nullptr);
  // FALSE lets GTK's own focus-out handling go on.
  return FALSE;
}

std::optional<Rect> WindowImplBase::ShadowMargin() const {
  // A layered window draws its shadow in the inset of its root: the card is inside.
  if (!manager_.GetWindowAttributes().layered)
    return std::nullopt;
  CControlUI* root = manager_.GetRoot();
  CContainerUI* container = root ? root->AsContainer() : nullptr;
  if (!container)
    return std::nullopt;
  // The skin's inset is converted to device pixels by the manager's scale.
  const Rect inset = manager_.GetScale().scale(container->GetInset());
  // Only an inset with some positive side counts as a margin.
  if (inset.left <= 0 && inset.top <= 0 && inset.right <= 0 && inset.bottom <= 0)
    return std::nullopt;
  return inset;
}

void WindowImplBase::PaintCardEdge(cairo_t* cr) {
  // Without a compositor the shadow cannot show: a thin line keeps the card apart from a white
  // window below it.
  CControlUI* root = manager_.GetRoot();
  CContainerUI* container = root ? root->AsContainer() : nullptr;
  // The card is the root container's first item.
  CControlUI* card = container && container->GetCount() > 0 ? container->GetItemAt(0) : nullptr;
  if (!card || !ShadowMargin())
    return;
  const Rect r = card->GetPos();
  const Size round = manager_.GetScale().scale(card->GetBorderRound());
  // Radii are half the scaled border-round size, capped at half the card's width and height: round
  // 8x8 on a 100x40 card gives 4 and 4; round 60x60 gives 30 and 20.
  const double rx = std::min(round.cx / 2.0, r.width() / 2.0);
  const double ry = std::min(round.cy / 2.0, r.height() / 2.0);
  // The half-pixel offset and one-pixel shrink put the 1-pixel stroke on whole pixels just inside
  // the card.
  const double x = r.left + 0.5, y = r.top + 0.5, w = r.width() - 1.0, h = r.height() - 1.0;
  cairo_save(cr);
  cairo_new_path(cr);
  AppendRoundedRect(cr, x, y, x + w, y + h, rx, ry);
  cairo_set_source_rgb(cr, kCardEdgeGrey, kCardEdgeGrey, kCardEdgeGrey);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  cairo_restore(cr);
}

gboolean WindowImplBase::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<WindowImplBase*>(data);
  treeChanged();
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The clip extents are the damaged area; truncating and adding 1 to the far edges covers partly
  // touched pixels: 10.5 to 20.5 becomes 10 to 21.
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  self->manager_.Paint(cr, {static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2) + 1,
                            static_cast<int>(y2) + 1});
  // The grey edge is drawn only when the screen is not composited.
  if (!gdk_screen_is_composited(gtk_widget_get_screen(widget)))
    self->PaintCardEdge(cr);
  // The text field is drawn by GTK over the skin.
  return FALSE;
}

gboolean WindowImplBase::OnButton(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WindowImplBase*>(data);
  // Events for any GDK window other than the top-level's own are not handled here.
  if (event->window != gtk_widget_get_window(widget))
    return FALSE;
  int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
  PaintManager& m = self->manager_;
  // Releases of every button are taken, but only the left button's reaches the manager.
  if (event->type == GDK_BUTTON_RELEASE) {
    if (event->button == 1)
      m.ButtonUp(x, y);
    return TRUE;
  }
  // A right press goes straight to the manager, without resize, drag, cue or focus handling.
  if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
    m.RightButtonDown(x, y);
    return TRUE;
  }
  if (event->button != 1)
    return FALSE;
  if (event->type == GDK_2BUTTON_PRESS) {
    m.DoubleClick(x, y);
    return TRUE;
  }
  // Other press types of the left button, such as a triple click, are taken and ignored.
  if (event->type != GDK_BUTTON_PRESS)
    return TRUE;
  // The second press of a double click arrives as its own press followed by the double-click
  // event; the control sees it once, as the double click.
  if (GdkEvent* next = gdk_event_peek()) {
    bool doubled = next->type == GDK_2BUTTON_PRESS;
    gdk_event_free(next);
    if (doubled)
      return TRUE;
  }
  GtkWindow* window = self->GetHWND();
  // Resize edges are tested before the caption, so a caption reaching the window edge still
  // resizes at the border.
  int edge = sizeEdge(m.GetScale().scale(m.GetWindowAttributes().sizeBox), m.GetClientSize(), x, y);
  if (edge >= 0) {
    gtk_window_begin_resize_drag(window, static_cast<GdkWindowEdge>(edge), event->button,
                                 static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                 event->time);
    return TRUE;
  }
  // Leaving keyboard-cue mode repaints the focused control so its focus ring goes away.
  if (PaintManager::HasKeyboardCues() && m.GetFocus())
    m.Invalidate(m.GetFocus()->GetPos());
  PaintManager::SetKeyboardCues(false);
  if (m.IsCaptionPoint(x, y)) {
    // A caption press clears the control focus before the window manager takes over the drag.
    m.SetFocus(nullptr);
    gtk_window_begin_move_drag(window, event->button, static_cast<int>(event->x_root),
                               static_cast<int>(event->y_root), event->time);
    return TRUE;
  }
  m.ButtonDown(x, y);
  return TRUE;
}

gboolean WindowImplBase::OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  if (event->window != gtk_widget_get_window(widget))
    return FALSE;
  static_cast<WindowImplBase*>(data)->manager_.MouseMove(static_cast<int>(event->x),
                                                         static_cast<int>(event->y));
  // Not taken: GTK's tool tips follow the pointer only on motions no handler took.
  return FALSE;
}

gboolean WindowImplBase::OnLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  // Moving into a child window (inferior) is not leaving the window, so the hover state stays.
  if (event->window != gtk_widget_get_window(widget) || event->detail == GDK_NOTIFY_INFERIOR)
    return FALSE;
  static_cast<WindowImplBase*>(data)->manager_.MouseLeave();
  return FALSE;
}

gboolean WindowImplBase::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WindowImplBase*>(data);
  PaintManager& m = self->manager_;
  // Any key shows where the focus is, also in a box a key opened.
  if (!PaintManager::HasKeyboardCues() && m.GetFocus())
    m.Invalidate(m.GetFocus()->GetPos());
  PaintManager::SetKeyboardCues(true);
  // Alt+F4 asks the window to close as the system would (code 0), also where no window manager
  // takes the key first; the window decides what a close means.
  if (event->keyval == GDK_KEY_F4 && (event->state & GDK_MOD1_MASK)) {
    self->HandleMessage({WindowMessage::kClose, 0, 0});
    return TRUE;
  }
  // Tab leaves the text field too: the skin's controls and the field are one focus chain.
  const GdkModifierType mods = static_cast<GdkModifierType>(
      event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK));
  // Tab with Ctrl, Alt or Super is left alone; Shift only picks the direction, and ISO_Left_Tab
  // always means backward.
  if ((event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab) && !mods) {
    const bool back = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK);
    m.MoveFocus(back ? FocusDirection::Backward : FocusDirection::Forward);
    return TRUE;
  }
  // Escape is taken here only when the window treats it as a close; otherwise it goes on to the
  // entry or the manager.
  if (event->keyval == GDK_KEY_Escape && !mods && self->EscapeAsClose())
    return TRUE;
  // While the text field has the focus, GTK hands it the keys.
  if (self->editing_)
    return FALSE;
  // The manager's result decides whether GTK passes the key on.
  return m.KeyDown(event->keyval);
}

bool WindowImplBase::EscapeAsClose() {
  GtkWindow* window = GetHWND();
  // A window with neither an owner nor skip-taskbar set is not a dialog, and Escape is not taken
  // here.
  if (!window ||
      (!gtk_window_get_transient_for(window) && !gtk_window_get_skip_taskbar_hint(window)))
    return false;
  CControlUI* close = manager_.FindControl("closebtn");
  // A missing, disabled or hidden close button, including one on an unselected tab, leaves Escape
  // unused.
  if (!close || !close->IsEnabled() || !IsShownInTree(*close))
    return false;
  // As a click would: the window's own handler decides what closing means.
  close->Activate();
  return true;
}

void WindowImplBase::OnMap(GtkWidget*, gpointer data) {
  auto* self = static_cast<WindowImplBase*>(data);
  self->TreeChanged();
  // Title and default focus are set on the first map only; later maps only refresh the tree.
  if (self->mappedOnce_)
    return;
  self->mappedOnce_ = true;
  GtkWindow* window = self->GetHWND();
  // A box without a title of its own is called what its title bar says.
  const gchar* title = gtk_window_get_title(window);
  if (!title || !*title) {
    if (auto* label = dynamic_cast<CLabelUI*>(self->manager_.FindControl("titlelabel")))
      gtk_window_set_title(window, label->GetDrawText().c_str());
  }
  // A box opens with its primary button focused.
  if (!self->manager_.GetFocus() && gtk_window_get_accept_focus(window))
    self->manager_.FocusDefaultButton();
}

gboolean WindowImplBase::OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<WindowImplBase*>(data);
  treeChanged();
  Size size{event->width, event->height};
  // Only a real size change resizes the manager, reshapes the window and sends kSize; every
  // configure sends kMove with the window position.
  if (!(size == self->manager_.GetClientSize())) {
    self->manager_.SetClientSize(size);
    ShapeToOpaquePixels(GTK_WIDGET(self->GetHWND()), self->manager_);
    self->HandleMessage({WindowMessage::kSize, event->width, event->height});
  }
  self->HandleMessage({WindowMessage::kMove, event->x, event->y});
  return FALSE;
}

gboolean WindowImplBase::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<WindowImplBase*>(data)->TreeChanged();
  // Returns FALSE so GTK's own focus-in handling still runs.
  static_cast<WindowImplBase*>(data)->HandleMessage({WindowMessage::kSetFocus, 0, 0});
  return FALSE;
}

}  // namespace toolkit
