// A window's table of notification handlers, keyed by notification type and control name.
#ifndef UI_TOOLKIT_NOTIFY_PUMP_H_
#define UI_TOOLKIT_NOTIFY_PUMP_H_

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "ui/toolkit/control_event.h"

namespace toolkit {

class CNotifyPump {
 public:
  using Handler = std::function<void(Notification&)>;

  // Handler for `type` from the control `name`; an empty name handles `type` from any control
  // that has no handler of its own. A later Add for the same key replaces the earlier one.
  void Add(const std::string& type, const std::string& name, Handler handler);
  void Remove(const std::string& type, const std::string& name);

  // Runs the matching handler; false when none matched.
  bool LoopDispatch(Notification& msg);

 private:
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
};

}  // namespace toolkit

#endif  // UI_TOOLKIT_NOTIFY_PUMP_H_
