// A skinned window: builds its skin into a paint manager, draws it with cairo, turns GTK input
// into control events (hover, press, click, focus, keys), drags itself by the caption area,
// lays a real GtkEntry over the focused Edit control and dispatches notifications through its
// notify pump. UI thread only.
#ifndef UI_TOOLKIT_WINDOW_IMPL_BASE_H_
#define UI_TOOLKIT_WINDOW_IMPL_BASE_H_

#include <optional>
#include <string>

#include "ui/toolkit/accessible_tree.h"
#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/notify_pump.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/window_cues.h"
#include "ui/toolkit/window_wnd.h"

typedef struct _GdkEventButton GdkEventButton;
typedef struct _GdkEventMotion GdkEventMotion;
typedef struct _GdkEventCrossing GdkEventCrossing;
typedef struct _GdkEventKey GdkEventKey;
typedef struct _GdkEventConfigure GdkEventConfigure;
typedef struct _GdkEventFocus GdkEventFocus;
typedef struct _cairo cairo_t;

namespace toolkit {

class CEditUI;

class WindowImplBase : public CWindowWnd,
                       public INotifyUI,
                       public IDialogBuilderCallback,
                       private PaintHost {
 public:
  WindowImplBase();
  ~WindowImplBase() override;

  // The skin file, read through the resource reader.
  virtual std::string GetSkinFile() = 0;
  // The skin is built and the window exists (not yet shown or laid out at its final size).
  virtual void InitWindow() {}
  // The pump's handler for the notification, else the defaults: "click" on "closebtn" closes
  // with code 1, on "minbtn" minimises.
  void Notify(Notification& msg) override;
  // A window's own control classes, asked before the process factory.
  std::unique_ptr<CControlUI> CreateControl(std::string_view) override { return nullptr; }

  PaintManager& GetPaintManager() { return manager_; }
  const PaintManager& GetPaintManager() const { return manager_; }
  CNotifyPump& GetNotifyPump() { return pump_; }
  CControlUI* FindControl(std::string_view name) const { return manager_.FindControl(name); }

  // What a button press at (x, y) in window pixels does to the window: a caption press starts
  // a move drag (true); used by the press handler and by tests.
  bool IsCaptionHit(int x, int y) const { return manager_.IsCaptionPoint(x, y); }
  // The text field over the focused Edit control; null when no edit is focused.
  GtkWidget* GetEditEntryForTesting() const;
  // The accessible objects of the controls (children of the drawing surface's accessible).
  AccessibleTree& GetAccessibleTree() { return accessible_; }

 protected:
  bool OnCreate() override;
  bool HandleMessage(const WindowMessage& msg) override;
  virtual void OnSize(int, int) {}
  virtual void OnSetFocus() {}
  virtual void OnDestroy() {}
  // Messages none of the above handles (kMove, ...); true when handled.
  virtual bool HandleCustomMessage(const WindowMessage&) { return false; }
  // The transparent margin the window draws its shadow in (device pixels), if it has one.
  virtual std::optional<Rect> ShadowMargin() const;

 private:
  // PaintHost
  void InvalidateRect(const Rect& rect) override;
  void PaintCardEdge(cairo_t* cr);
  void LayoutNeeded() override;
  void FocusChanged(CControlUI* focus) override;
  void EditTextChanged(CEditUI* edit) override;
  void ControlDestroyed(CControlUI* control) override;

  // Something the window tree file and the accessible tree show may have changed.
  void TreeChanged();
  // Esc: a dialog (a window with an owner or without a task-bar entry) takes it as its close
  // button; true when it did.
  bool EscapeAsClose();
  void ShowEntry(CEditUI* edit);
  void HideEntry();
  void PlaceEntry();

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus* event, gpointer self);
  static void OnMap(GtkWidget*, gpointer self);
  static void OnEntryChanged(GtkWidget* entry, gpointer self);
  static void OnEntryActivate(GtkWidget* entry, gpointer self);
  static gboolean OnEntryFocusOut(GtkWidget* entry, GdkEventFocus* event, gpointer self);
  static gboolean OnLayoutIdle(gpointer self);

  PaintManager manager_;
  // After the manager: its controls are detached before they go.
  AccessibleTree accessible_{manager_};
  WindowCues cues_{manager_};
  CNotifyPump pump_;
  GtkWidget* fixed_ = nullptr;  // owned by the window
  GtkWidget* entry_ = nullptr;  // owned by fixed_
  CEditUI* editing_ = nullptr;
  bool syncingEntry_ = false;
  bool mappedOnce_ = false;
  guint layoutIdle_ = 0;
  Rect lastPlacement_;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_WINDOW_IMPL_BASE_H_
