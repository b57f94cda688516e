// The run with the skinned window, as the entry point sees it. A build without the window
// (-DKV_WINDOW=OFF) links window_launch_none.cpp instead, whose display never opens, so every
// run is the console's.
#ifndef APP_WINDOW_LAUNCH_H_
#define APP_WINDOW_LAUNCH_H_

#include "app/console_options.h"

namespace window_launch {

// Opens the display for the window; false without one (or without the window in this build).
bool openDisplay();
// The installer's whole run with its window; after openDisplay returned true. The exit status.
int run(const ConsoleOptions& options);

}  // namespace window_launch

#endif  // APP_WINDOW_LAUNCH_H_
