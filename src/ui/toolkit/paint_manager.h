// One per window: owns the control tree, the window's fonts and pictures; lays the tree out,
// paints it, routes pointer and key input to controls (hot, pushed, focus), delivers
// notifications to the window and runs control timers on the GLib main loop. Works without a
// display; the window layer only forwards input and draws what it is given. UI thread only.
#ifndef UI_TOOLKIT_PAINT_MANAGER_H_
#define UI_TOOLKIT_PAINT_MANAGER_H_

#include <glib.h>

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/control_event.h"
#include "ui/toolkit/font_table.h"
#include "ui/toolkit/picture_cache.h"
#include "ui/toolkit/scale_state.h"
#include "ui/toolkit/window_skin.h"

namespace toolkit {

class CEditUI;
class COptionUI;

// What the paint manager asks of the window that shows it.
class PaintHost {
 public:
  virtual ~PaintHost() = default;
  // Device rectangle (window coordinates) to draw again.
  virtual void InvalidateRect(const Rect& rect) = 0;
  // The tree needs a new layout (sizes or visibility changed).
  virtual void LayoutNeeded() = 0;
  // The focus moved to `focus` (may be null).
  virtual void FocusChanged(CControlUI* focus) = 0;
  // Code changed the text of an edit control (so a text field over it must follow).
  virtual void EditTextChanged(CEditUI* edit) = 0;
  // The control leaves the tree for good (it is being destroyed).
  virtual void ControlDestroyed(CControlUI*) {}
};

enum class FocusDirection { Forward, Backward };

class PaintManager {
 public:
  // `scale` must outlive the manager.
  explicit PaintManager(const ScaleState& scale = processScale());
  ~PaintManager();
  PaintManager(const PaintManager&) = delete;
  PaintManager& operator=(const PaintManager&) = delete;

  // `host` (may be null) must outlive the manager or be reset first.
  void SetHost(PaintHost* host) { host_ = host; }

  // Takes the skin's tree, fonts and window attributes.
  void AttachSkin(WindowSkin skin);
  CControlUI* GetRoot() const { return root_.get(); }
  const WindowAttributes& GetWindowAttributes() const { return window_; }
  const ScaleState& GetScale() const { return scale_; }
  FontTable& GetFonts() { return fonts_; }
  PictureCache& GetPictures() { return pictures_; }

  // Window attributes in device pixels.
  Size GetInitSize() const { return scale_.scale(window_.size); }
  Size GetMinInfo() const { return scale_.scale(window_.minSize); }
  Size GetRoundCorner() const { return scale_.scale(window_.roundCorner); }

  // Client size in device pixels; lays the tree out again.
  void SetClientSize(Size size);
  Size GetClientSize() const { return client_; }
  void NeedUpdate();
  void LayoutIfNeeded();
  // Asks the window to draw `rect` again, and around it as far as a focus ring reaches.
  void Invalidate(const Rect& rect);

  // Draws the whole window (transparent outside the round corners) for the dirty rectangle.
  void Paint(cairo_t* cr, const Rect& dirty);
  // Width of `text` in device pixels with font `font` (the font offset added when scaling).
  int MeasureTextWidth(const std::string& text, int font);

  CControlUI* FindControl(std::string_view name) const;
  // The deepest shown control under the point that takes the mouse; null outside the tree.
  CControlUI* FindControl(int x, int y) const;
  std::vector<COptionUI*> GetOptionGroup(const std::string& group) const;
  // A press there drags the window: inside the caption area and not on a control that takes
  // the pointer.
  bool IsCaptionPoint(int x, int y) const;

  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  void SendNotify(CControlUI* control, const std::string& type, long wParam = 0, long lParam = 0);

  // Input in device pixels, window coordinates.
  void MouseMove(int x, int y);
  void MouseLeave();
  void ButtonDown(int x, int y);
  void ButtonUp(int x, int y);
  void DoubleClick(int x, int y);
  void RightButtonDown(int x, int y);
  // True when the focused control took the key.
  bool KeyDown(unsigned int key);

  CControlUI* GetFocus() const { return focus_; }
  // Moves the focus ("killfocus" to the old control, "setfocus" to the new).
  void SetFocus(CControlUI* control);
  // Tab and Shift+Tab: the focus goes to the next (previous) control that takes the keyboard
  // focus, in reading order, wrapping around; false when no control takes it.
  bool MoveFocus(FocusDirection direction);
  // Focuses the first shown, enabled button marked "default"; false when there is none.
  bool FocusDefaultButton();
  // Moves the focus to `control` when the keyboard cues are on, so that a keyboard user goes on
  // inside what a key just opened (a pointer user's focus stays where it is); false when the
  // focus did not move there.
  bool FocusForKeyboard(CControlUI* control);
  // Keyboard cues: after a key is used a ring marks the focused control, until the next press
  // of a pointer button. Process-wide, as a user works with one or the other.
  static void SetKeyboardCues(bool on);
  static bool HasKeyboardCues();
  // Whether this manager's window is the one the desktop gives the keyboard to: the ring is
  // drawn only there (a dialog over the window takes it along with the focus). True until the
  // window says otherwise, so a manager without a window draws it.
  void SetWindowActive(bool active);
  bool IsWindowActive() const { return windowActive_; }
  CControlUI* GetHot() const { return hot_; }

  // Repeating timer that sends the control Timer events (and so "timer" notifications).
  bool SetTimer(CControlUI* control, int id, unsigned int elapseMs);
  bool KillTimer(CControlUI* control, int id);

  // Called by controls: one leaves the tree (or is hidden); drop every reference to it.
  void ReapControl(CControlUI* control, bool keepTimers = false);
  void EditTextSet(CEditUI* edit);

  // Sends "windowinit" once the skin is built and laid out.
  void SendWindowInit();

 private:
  struct Timer {
    PaintManager* manager;
    CControlUI* control;
    int id;
    guint source;
  };
  static gboolean OnTimer(gpointer data);
  void SetHot(CControlUI* control, int x, int y);
  void Deliver(CControlUI* control, EventType type, int x, int y, unsigned int key = 0);
  void DrawFocusRing(PaintContext& ctx);

  const ScaleState& scale_;
  PaintHost* host_ = nullptr;
  WindowAttributes window_;
  FontTable fonts_;
  PictureCache pictures_;
  std::unique_ptr<CControlUI> root_;
  Size client_;
  bool layoutNeeded_ = true;
  bool windowActive_ = true;
  std::vector<INotifyUI*> notifiers_;
  CControlUI* hot_ = nullptr;
  CControlUI* capture_ = nullptr;
  CControlUI* focus_ = nullptr;
  std::list<std::unique_ptr<Timer>> timers_;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_PAINT_MANAGER_H_
