/*
 * Dispatches notifications through a map keyed by (type, sender name). LoopDispatch tries the
 * exact pair first, then the type with an empty name as a catch-all, and runs at most one handler.
 */
#include "ui/toolkit/notify_pump.h"

#include "ui/toolkit/control_ui.h"

namespace toolkit {

void CNotifyPump::Add(const std::string& type, const std::string& name, Handler handler) {
  handlers_[{type, name}] = std::move(handler);
}

void CNotifyPump::Remove(const std::string& type, const std::string& name) {
  handlers_.erase({type, name});
}

bool CNotifyPump::LoopDispatch(Notification& msg) {
  // A notification without a sender can match only the empty-name entry.
  std::string name = msg.sender ? msg.sender->GetName() : std::string();
  auto found = handlers_.find({msg.type, name});
  if (found == handlers_.end())
    found = handlers_.find({msg.type, std::string()});
  if (found == handlers_.end())
    return false;
  // A copy: the handler may replace itself.
  Handler handler = found->second;
  handler(msg);
  return true;
}

}  // namespace toolkit
