/*
 * Implements the per-window manager. AttachSkin hands over the control tree and fonts; NeedUpdate
 * only marks the layout stale, and LayoutIfNeeded redoes it before painting, hit testing or the
 * window-init notice. Pointer input is resolved by FindControl(x, y), then the raw hot, capture
 * and focus pointers decide which control each ControlEvent goes to through Deliver. ReapControl
 * clears those pointers when a control leaves. The keyboard-cue flag is shared by every manager in
 * the process, and timers are GLib sources whose Timer records the manager owns.
 */
#include "ui/toolkit/paint_manager.h"

#include <algorithm>
#include <functional>

#include "log/log.h"
#include "ui/toolkit/accessible_facts.h"
#include "ui/toolkit/button_ui.h"
#include "ui/toolkit/container_ui.h"
#include "ui/toolkit/focus_ring.h"
#include "ui/toolkit/layout_engine.h"
#include "ui/toolkit/option_ui.h"
#include "ui/toolkit/tree_painter.h"

namespace toolkit {
namespace {

// Visits every control of the tree, parents first; stops when `visit` returns true.
CControlUI* visitTree(CControlUI* control, const std::function<bool(CControlUI*)>& visit) {
  // A null start returns null, so callers may pass root_.get() before any skin is attached.
  if (!control)
    return nullptr;
  if (visit(control))
    return control;
  // Children are visited in index order after their parent, depth first, so the first match in
  // tree order wins.
  if (CContainerUI* container = control->AsContainer()) {
    for (int i = 0; i < container->GetCount(); ++i) {
      if (CControlUI* found = visitTree(container->GetItemAt(i), visit))
        return found;
    }
  }
  return nullptr;
}

// Null when the control is hidden, hidden by an ancestor, ignores the mouse or does not contain
// the point; otherwise the deepest matching child, or the control itself when no child matches, so
// a container catches points between its children.
CControlUI* hitTest(CControlUI* control, int x, int y) {
  if (!control->IsVisible() || !IsShownByParent(*control) || !control->IsMouseEnabled() ||
      !control->GetPos().contains(x, y))
    return nullptr;
  if (CContainerUI* container = control->AsContainer()) {
    // Topmost first: floating children, then the flow, each from the last.
    for (bool floating : {true, false}) {
      // Going from the last index means a later sibling, drawn over an earlier one, wins the hit.
      for (int i = container->GetCount() - 1; i >= 0; --i) {
        CControlUI* child = container->GetItemAt(i);
        if (child->IsFloat() != floating)
          continue;
        if (CControlUI* found = hitTest(child, x, y))
          return found;
      }
    }
  }
  return control;
}

// One flag for every PaintManager in the process, which is why SetKeyboardCues and HasKeyboardCues
// are static; any ButtonDown turns it off.
bool keyboardCues = false;

// A context to measure text with when no frame is being drawn.
struct MeasureSurface {
  // Measuring needs only a cairo context with fonts, not pixels, so a 1x1 surface is enough.
  CairoSurfacePtr surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)};
  CairoPtr cr{cairo_create(surface.get())};
};

}  // namespace

PaintManager::PaintManager(const ScaleState& scale) : scale_(scale), pictures_(scale) {}

PaintManager::~PaintManager() {
  // Each source is removed before its Timer record is freed, so OnTimer cannot run on a freed
  // record.
  for (auto& timer : timers_)
    g_source_remove(timer->source);
  timers_.clear();
  // The host is dropped before the tree is destroyed, so a control that calls ReapControl while
  // being destroyed finds no host to notify.
  host_ = nullptr;
  root_.reset();
}

void PaintManager::AttachSkin(WindowSkin skin) {
  window_ = skin.window;
  for (const SkinFont& f : skin.fonts) {
    // Every skin font is registered by id; when several are marked default, the last one wins.
    fonts_.add(f.id, f.font);
    if (f.isDefault)
      fonts_.setDefault(f.font, f.id);
  }
  root_ = std::move(skin.root);
  // The tree learns its manager before any layout or paint reaches it.
  if (root_)
    root_->SetManager(this, nullptr);
  // The skin's initial size is used only while no client size has been set (both zero).
  if (client_.cx == 0 && client_.cy == 0)
    client_ = GetInitSize();
  NeedUpdate();
}

void PaintManager::SetClientSize(Size size) {
  // An unchanged size returns early, so no layout or repaint follows.
  if (size == client_)
    return;
  client_ = size;
  NeedUpdate();
}

void PaintManager::NeedUpdate() {
  // The work waits for LayoutIfNeeded, so many changes in a row cost one layout.
  layoutNeeded_ = true;
  if (host_)
    host_->LayoutNeeded();
}

void PaintManager::LayoutIfNeeded() {
  if (!layoutNeeded_ || !root_)
    return;
  // Cleared before the layout runs, so a NeedUpdate raised during it schedules another pass
  // instead of being overwritten.
  layoutNeeded_ = false;
  MeasureSurface m;
  PaintContext ctx(m.cr.get(), fonts_, pictures_, scale_);
  LayoutEngine engine(scale_, &ctx);
  // The root always gets the whole client area, with its origin at the top left.
  engine.Layout(*root_, {0, 0, client_.cx, client_.cy});
  if (host_)
    host_->InvalidateRect({0, 0, client_.cx, client_.cy});
}

void PaintManager::Invalidate(const Rect& rect) {
  if (!host_)
    return;
  // The ring lies outside the control: whatever repaints the control repaints its ring.
  const int reach = FocusRingReach(scale_);
  // Example: with a reach of 3, a control at (10,10)-(50,30) invalidates (7,7)-(53,33).
  host_->InvalidateRect({subtractLengths(rect.left, reach), subtractLengths(rect.top, reach),
                         addLengths(rect.right, reach), addLengths(rect.bottom, reach)});
}

void PaintManager::Paint(cairo_t* cr, const Rect& dirty) {
  // Layout runs first, so painting never sees stale positions.
  LayoutIfNeeded();
  cairo_save(cr);
  // SOURCE with a transparent colour replaces the target's pixels instead of blending with them,
  // clearing the previous frame; OVER is restored for the controls.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  PaintContext ctx(cr, fonts_, pictures_, scale_);
  Rect whole{0, 0, client_.cx, client_.cy};
  Size round = GetRoundCorner();
  // Everything is clipped to the rounded window; outside the corners stays transparent.
  ctx.clipRect(whole, round);
  ctx.fillRect(whole, window_.bkcolor);
  if (root_)
    PaintTree(*root_, ctx, dirty);
  // Drawn after the whole tree, so no control paints over the ring.
  DrawFocusRing(ctx);
  cairo_restore(cr);
}

void PaintManager::DrawFocusRing(PaintContext& ctx) {
  // A ring needs cues on, an active window and a focused control that is shown together with all
  // its ancestors.
  if (!keyboardCues || !windowActive_ || !focus_ || !IsShownInTree(*focus_))
    return;
  PaintFocusRing(ctx, focus_->GetPos(), focus_->GetOutlineRound(ctx),
                 {0, 0, client_.cx, client_.cy});
}

void PaintManager::SetKeyboardCues(bool on) {
  // Only sets the flag; nothing is repainted here, so callers invalidate what changed.
  keyboardCues = on;
}

void PaintManager::SetWindowActive(bool active) {
  if (active == windowActive_)
    return;
  windowActive_ = active;
  // Repaints the focused control and its ring area only when cues are on, since only then does
  // activation change what is drawn.
  if (keyboardCues && focus_)
    Invalidate(focus_->GetPos());
}

bool PaintManager::FocusForKeyboard(CControlUI* control) {
  // With cues off the focus is left alone, so a pointer user keeps theirs. The result is checked
  // after SetFocus because the old control's KillFocus handler may move the focus elsewhere.
  if (!keyboardCues || !control || !TakesKeyboardFocus(*control))
    return false;
  SetFocus(control);
  Invalidate(control->GetPos());
  return focus_ == control;
}

bool PaintManager::HasKeyboardCues() {
  return keyboardCues;
}

bool PaintManager::MoveFocus(FocusDirection direction) {
  // Rebuilt from the shown controls in tree order on every call, so it follows visibility changes.
  std::vector<CControlUI*> ring;
  if (root_) {
    ForEachShown(*root_, [&](CControlUI& c) {
      if (TakesKeyboardFocus(c))
        ring.push_back(&c);
    });
  }
  if (ring.empty())
    return false;
  auto at = std::find(ring.begin(), ring.end(), focus_);
  size_t next = 0;
  // Example with A, B, C and the focus on C: Forward gives (2+1)%3 = 0, which is A; Backward from
  // A gives (0+3-1)%3 = 2, which is C. Adding size() keeps the unsigned index from wrapping below
  // zero. With no focus in the ring, Forward starts at the first control and Backward at the last.
  if (at == ring.end())
    next = direction == FocusDirection::Forward ? 0 : ring.size() - 1;
  else if (direction == FocusDirection::Forward)
    next = (static_cast<size_t>(at - ring.begin()) + 1) % ring.size();
  else
    next = (static_cast<size_t>(at - ring.begin()) + ring.size() - 1) % ring.size();
  SetFocus(ring[next]);
  // The ring moves even when the focus stays (a single control).
  Invalidate(ring[next]->GetPos());
  return true;
}

bool PaintManager::FocusDefaultButton() {
  // The first matching button in tree order is taken; unlike FocusForKeyboard, this does not
  // depend on the keyboard cues.
  CControlUI* found = visitTree(root_.get(), [](CControlUI* c) {
    auto* button = dynamic_cast<CButtonUI*>(c);
    return button && button->IsDefault() && TakesKeyboardFocus(*button);
  });
  if (found)
    SetFocus(found);
  return found != nullptr;
}

int PaintManager::MeasureTextWidth(const std::string& text, int font) {
  MeasureSurface m;
  PaintContext ctx(m.cr.get(), fonts_, pictures_, scale_);
  TextStyle style;
  // A negative id becomes -1; any other id is shifted by the scale's font offset, so font 2 with
  // an offset of 10 becomes 12.
  style.fontId = font < 0 ? -1 : font + scale_.fontOffset();
  return ctx.measureText(text, style).cx;
}

CControlUI* PaintManager::FindControl(std::string_view name) const {
  // An empty name matches nothing, so unnamed controls are never found.
  if (name.empty())
    return nullptr;
  return visitTree(root_.get(), [&](CControlUI* c) { return c->GetName() == name; });
}

CControlUI* PaintManager::FindControl(int x, int y) const {
  if (!root_)
    return nullptr;
  // The const_cast lets this const lookup bring a stale layout up to date, so the hit test uses
  // current positions.
  const_cast<PaintManager*>(this)->LayoutIfNeeded();
  return hitTest(root_.get(), x, y);
}

std::vector<COptionUI*> PaintManager::GetOptionGroup(const std::string& group) const {
  std::vector<COptionUI*> options;
  visitTree(root_.get(), [&](CControlUI* c) {
    if (auto* option = dynamic_cast<COptionUI*>(c); option && option->GetGroup() == group)
      options.push_back(option);
    // Returning false for every control walks the whole tree, collecting all options of the group
    // in tree order.
    return false;
  });
  return options;
}

bool PaintManager::IsCaptionPoint(int x, int y) const {
  Rect caption = scale_.scale(window_.caption);
  // The caption's right edge is measured from the window's right. Example: a scaled caption
  // {0,0,0,30} in a 400-wide client accepts x in [0,400) and y in [0,30).
  if (x < caption.left || x >= client_.cx - caption.right || y < caption.top || y >= caption.bottom)
    return false;
  CControlUI* control = FindControl(x, y);
  // An empty spot, or a control that does not take the pointer, still drags the window.
  return !control || !control->TakesPointer();
}

void PaintManager::AddNotifier(INotifyUI* notifier) {
  // Adding the same notifier twice keeps one entry, so it is notified only once.
  if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end())
    notifiers_.push_back(notifier);
}

void PaintManager::RemoveNotifier(INotifyUI* notifier) {
  notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), notifier), notifiers_.end());
}

void PaintManager::SendNotify(CControlUI* control,
                              const std::string& type,
                              long wParam,
                              long lParam) {
  Notification msg{type, control, wParam, lParam};
  // A copy: a handler may remove a notifier.
  std::vector<INotifyUI*> notifiers = notifiers_;
  for (INotifyUI* notifier : notifiers)
    notifier->Notify(msg);
}

void PaintManager::SendWindowInit() {
  // Layout comes first, so windowinit handlers see final positions.
  LayoutIfNeeded();
  SendNotify(root_.get(), "windowinit");
}

void PaintManager::Deliver(CControlUI* control, EventType type, int x, int y, unsigned int key) {
  // Null targets are dropped here, so callers may pass an empty hot, capture or focus pointer.
  if (!control)
    return;
  ControlEvent event;
  event.type = type;
  event.sender = control;
  event.x = x;
  event.y = y;
  event.key = key;
  control->DoEvent(event);
}

void PaintManager::SetHot(CControlUI* control, int x, int y) {
  if (control == hot_)
    return;
  CControlUI* old = hot_;
  hot_ = control;
  // Leave reaches the old control before Enter reaches the new one, and both get the current
  // coordinates.
  Deliver(old, EventType::MouseLeave, x, y);
  Deliver(hot_, EventType::MouseEnter, x, y);
}

void PaintManager::MouseMove(int x, int y) {
  CControlUI* under = FindControl(x, y);
  // While a control holds the capture, the hot control stays fixed and moves go to the captured
  // control, even outside it.
  if (!capture_)
    SetHot(under, x, y);
  Deliver(capture_ ? capture_ : under, EventType::MouseMove, x, y);
}

void PaintManager::MouseLeave() {
  // Leaving the window with a button held keeps the hot control until ButtonUp.
  if (!capture_)
    SetHot(nullptr, -1, -1);
}

void PaintManager::ButtonDown(int x, int y) {
  // The ring is erased before the cues go off, because after that DrawFocusRing draws nothing.
  if (keyboardCues && focus_)
    Invalidate(focus_->GetPos());
  keyboardCues = false;
  CControlUI* under = FindControl(x, y);
  // Pressing on nothing, or on a control that refuses the focus, clears the focus.
  SetFocus(under && under->WantsFocus() && under->IsEnabled() ? under : nullptr);
  // Set even when nothing was hit, which ends any earlier capture.
  capture_ = under;
  Deliver(under, EventType::ButtonDown, x, y);
}

void PaintManager::ButtonUp(int x, int y) {
  CControlUI* target = capture_;
  // Cleared before delivery, so the ButtonUp handler already sees no capture.
  capture_ = nullptr;
  Deliver(target, EventType::ButtonUp, x, y);
  // The hot control stayed fixed during the capture; it catches up here when the pointer ended
  // over another control.
  if (target != FindControl(x, y))
    SetHot(FindControl(x, y), x, y);
}

void PaintManager::DoubleClick(int x, int y) {
  CControlUI* under = FindControl(x, y);
  // A double click captures like a press, and the following ButtonUp releases it.
  capture_ = under;
  Deliver(under, EventType::DoubleClick, x, y);
}

void PaintManager::RightButtonDown(int x, int y) {
  CControlUI* under = FindControl(x, y);
  Deliver(under, EventType::RButtonDown, x, y);
  // The point travels in wParam and lParam, and the notification is sent only when a control was
  // hit.
  if (under)
    SendNotify(under, "menu", x, y);
}

bool PaintManager::KeyDown(unsigned int key) {
  if (!focus_)
    return false;
  Deliver(focus_, EventType::KeyDown, 0, 0, key);
  return true;
}

void PaintManager::SetFocus(CControlUI* control) {
  if (control == focus_)
    return;
  CControlUI* old = focus_;
  // Set before KillFocus is delivered, so the old control's handler already sees the new focus.
  focus_ = control;
  Deliver(old, EventType::KillFocus, 0, 0);
  // The old control's handler may have moved the focus again.
  if (focus_ != control)
    return;
  Deliver(focus_, EventType::SetFocus, 0, 0);
  // The host hears of the change only when it actually reached the new control.
  if (host_)
    host_->FocusChanged(focus_);
}

gboolean PaintManager::OnTimer(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  ControlEvent event;
  event.type = EventType::Timer;
  event.sender = timer->control;
  event.timerId = timer->id;
  // The handler may kill this timer (freeing `timer`): nothing is read after the call.
  timer->control->DoEvent(event);
  // Keeps the source repeating until KillTimer or ReapControl removes it.
  return G_SOURCE_CONTINUE;
}

bool PaintManager::SetTimer(CControlUI* control, int id, unsigned int elapseMs) {
  if (!control || elapseMs == 0)
    return false;
  // Setting an existing (control, id) pair replaces it, so each pair has at most one running
  // source.
  KillTimer(control, id);
  // Each record is allocated on its own heap block, so the address given to GLib stays fixed while
  // the list changes.
  auto timer = std::make_unique<Timer>(Timer{this, control, id, 0});
  timer->source = g_timeout_add(elapseMs, &PaintManager::OnTimer, timer.get());
  timers_.push_back(std::move(timer));
  return true;
}

bool PaintManager::KillTimer(CControlUI* control, int id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if ((*it)->control == control && (*it)->id == id) {
      // The source is removed before the record is erased, so OnTimer never runs on the freed
      // record.
      g_source_remove((*it)->source);
      timers_.erase(it);
      return true;
    }
  }
  return false;
}

void PaintManager::ReapControl(CControlUI* control, bool keepTimers) {
  if (hot_ == control)
    hot_ = nullptr;
  if (capture_ == control)
    capture_ = nullptr;
  if (focus_ == control) {
    focus_ = nullptr;
    if (host_)
      host_->FocusChanged(nullptr);
  }
  // With keepTimers only the hot, capture and focus references are dropped; the host is not told
  // and the timers keep running.
  if (keepTimers)
    return;
  if (host_)
    host_->ControlDestroyed(control);
  // Unlike KillTimer, this loop goes on after a match, removing every timer id of the control.
  for (auto it = timers_.begin(); it != timers_.end();) {
    if ((*it)->control == control) {
      g_source_remove((*it)->source);
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

void PaintManager::EditTextSet(CEditUI* edit) {
  if (host_)
    host_->EditTextChanged(edit);
}

}  // namespace toolkit
