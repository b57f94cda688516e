// A top-level GTK 3 window: creation, showing, placing, closing with a code, window timers and
// the final message. Windows the toolkit owns (made with Make) are deleted after their final
// message. UI thread only.
#ifndef UI_TOOLKIT_WINDOW_WND_H_
#define UI_TOOLKIT_WINDOW_WND_H_

#include <glib.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "ui/toolkit/geometry.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace toolkit {

// Opens the display through the X11 backend of GDK (windows are placed relative to each
// other, which needs real positions; XWayland serves on Wayland desktops). False without one.
bool InitGtk(int* argc, char*** argv);

struct WindowMessage {
  enum Kind { kClose, kDestroy, kTimer, kSize, kMove, kSetFocus, kKillFocus };
  Kind kind = kClose;
  long wParam = 0;  // close: the code (0 = asked by the user or the system); timer: its id;
                    // size: width; move: x
  long lParam = 0;  // size: height; move: y
};

// Window flags for Create.
enum WindowFlag : unsigned int {
  kToolWindow = 1,  // no task-bar entry
  kNoActivate = 2,  // never takes the focus (shadow frames)
};

class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  // A window the toolkit owns: deleted after its final message. Returns it to look at.
  template <typename T, typename... Args>
  static T* Make(Args&&... args) {
    auto window = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = window.get();
    Adopt(std::move(window));
    return raw;
  }

  // Destroys every window the toolkit owns and deletes them at once (the end of the run, while
  // GTK is still there); their final messages run as usual.
  static void DestroyOwnedWindows();

  virtual std::string GetWindowClassName() const = 0;

  // Makes the (hidden) top-level. A window with an `owner` (may be null) is a dialog of it: kept
  // above it, centred on it, and modal: while it is shown the owner takes no input. False when
  // the window could not be built.
  bool Create(CWindowWnd* owner, const std::string& title, unsigned int flags = 0);
  GtkWindow* GetHWND() const { return window_; }

  void ShowWindow(bool show = true, bool takeFocus = true);
  // Posts a close with `code`: HandleMessage sees it on the next loop turn; unhandled, the
  // window is destroyed.
  void Close(int code = 0);
  // Centres over the owner, else on the monitor's work area. An owned window stays centred: it
  // follows when the owner moves (the window manager may place the owner only after the dialog
  // opened) and when its own size changes.
  void CenterWindow();
  // Device pixels, screen coordinates. A window of fixed size keeps the new size as fixed.
  void MoveWindow(int x, int y, int width, int height);
  // Tells the window manager the size is the program's: no resizing, maximising or full screen.
  void SetFixedSize(bool fixed);
  // The transparent margin around what the window shows (a drawn shadow), in the units of
  // MoveWindow: the
  // desktop's compositor treats it as part of the window's own decoration and adds no shadow of
  // its own; window managers place and snap by what is inside.
  void SetFrameExtents(const Rect& margins);
  Rect GetWindowRect() const;
  void SetWindowText(const std::string& title);
  void Minimize();
  void EnableWindow(bool enable);
  bool IsWindowVisible() const;

  // Window timers: HandleMessage gets kTimer with the id every `elapseMs`.
  bool SetTimer(int id, unsigned int elapseMs);
  void KillTimer(int id);

 protected:
  // True when the message was handled. The default destroys the window on kClose.
  virtual bool HandleMessage(const WindowMessage& msg);
  // Called once the GTK window exists, before Create returns; false aborts the creation.
  virtual bool OnCreate() { return true; }
  // The window is gone; the object is still alive.
  virtual void OnFinalMessage() {}
  void DestroyWindow();

 private:
  static void Adopt(std::unique_ptr<CWindowWnd> window);
  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void OnDestroySignal(GtkWidget*, gpointer self);
  static gboolean OnCloseIdle(gpointer data);
  static gboolean OnTimerSource(gpointer data);
  static gboolean OnOwnerConfigure(GtkWidget*, GdkEvent*, gpointer window);
  static gboolean OnOwnConfigure(GtkWidget*, GdkEvent*, gpointer self);
  static void OnRealize(GtkWidget*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEvent* event, gpointer self);
  // Takes or gives back the owner's input; counted, so two dialogs of one owner nest.
  void HoldOwner(bool hold);
  void ApplyFunctions();

  GtkWindow* window_ = nullptr;
  GtkWindow* heldOwner_ = nullptr;  // weak: the owner whose input this dialog holds
  bool centred_ = false;
  Rect frameExtents_;
  bool hasFrameExtents_ = false;
  bool fixedSize_ = false;
  int lastWidth_ = 0, lastHeight_ = 0;
  std::map<guint, int> pendingCloses_;  // idle source -> code
  struct Timer {
    CWindowWnd* window;
    int id;
  };
  std::map<int, std::pair<guint, std::unique_ptr<Timer>>> timers_;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_WINDOW_WND_H_
