// Builds controls by element name: first through the callbacks the program registered, then
// the toolkit's own classes. UI thread only.
#ifndef UI_TOOLKIT_CONTROL_FACTORY_H_
#define UI_TOOLKIT_CONTROL_FACTORY_H_

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/toolkit/control_ui.h"

namespace toolkit {

// A control-creation callback: a new control for the names it knows, null for the others.
class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  virtual std::unique_ptr<CControlUI> CreateControl(std::string_view className) = 0;
};

class ControlFactory {
 public:
  using Creator = std::function<std::unique_ptr<CControlUI>(std::string_view className)>;

  // Callbacks are asked in the order they were registered, before the built-in classes.
  void Register(Creator creator);
  // `extra` (may be null) is asked first: a window's own callback.
  std::unique_ptr<CControlUI> Create(std::string_view className,
                                     IDialogBuilderCallback* extra = nullptr) const;
  // The toolkit's classes alone.
  static std::unique_ptr<CControlUI> CreateBuiltin(std::string_view className);

 private:
  std::vector<Creator> creators_;
};

// The factory every window's skin is built with; start-up registers the program's controls.
ControlFactory& controlFactory();

}  // namespace toolkit

#endif  // UI_TOOLKIT_CONTROL_FACTORY_H_
