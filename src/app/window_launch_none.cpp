// The entry point's window hooks in a build without the window: there is no display to open.
#include "app/window_launch.h"

#include "flow/exit_status.h"

namespace window_launch {

bool openDisplay() {
  return false;
}

int run(const ConsoleOptions&) {
  return kExitUsage;
}

}  // namespace window_launch
