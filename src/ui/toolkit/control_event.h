// Input and life events the paint manager hands to controls, and the notifications controls
// send to their window.
#ifndef UI_TOOLKIT_CONTROL_EVENT_H_
#define UI_TOOLKIT_CONTROL_EVENT_H_

#include <string>

namespace toolkit {

class CControlUI;

// The numbers are stable: programs compare them (button down is 13, double click 16).
enum class EventType {
  KeyDown = 3,
  KeyUp = 4,
  Char = 5,
  MouseMove = 9,
  MouseLeave = 10,
  MouseEnter = 11,
  MouseHover = 12,
  ButtonDown = 13,
  ButtonUp = 14,
  RButtonDown = 15,
  DoubleClick = 16,
  ContextMenu = 17,
  ScrollWheel = 18,
  KillFocus = 19,
  SetFocus = 20,
  Timer = 22,
};

struct ControlEvent {
  EventType type = EventType::MouseMove;
  CControlUI* sender = nullptr;
  int x = 0;  // pointer position in window device pixels (pointer events)
  int y = 0;
  unsigned int key = 0;  // GDK key value (key events)
  int timerId = 0;       // timer events
};

// A notification: what happened ("click", "selectchanged", ...) and to which control.
struct Notification {
  std::string type;
  CControlUI* sender = nullptr;  // valid during the call only
  long wParam = 0;
  long lParam = 0;
};

// Receives a window's notifications (the window itself, usually).
class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(Notification& msg) = 0;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_CONTROL_EVENT_H_
