// The installer's start-up and shutdown in their fixed order:
//   log folder ("debug.txt" beside the program keeps the log there), log hook, UI task
//   dispatcher, log writer, "start run", the model's launch parameters (which start the
//   reporter), the version line, the toolkit and skin hooks, the front-end, the application
//   object's entrance, the UI loop, the shutdown sequence, a 1000 ms pause.
//
// Threads: call once, from the thread that becomes the UI thread (it runs the default GLib
// main context until the front-end ends the loop).
#ifndef APP_START_UP_H_
#define APP_START_UP_H_

#include <functional>
#include <memory>
#include <string>

#include "app/qx_downloader_front_end.h"

class QXDownloaderModel;

// The toolkit's steps, filled by the window; an empty hook is skipped.
struct StartUpHooks {
  // Initialises the UI toolkit and the skin for this program (before "duilibInit2 end").
  std::function<void()> initToolkitAndSkin;
  // Registers the factory of the custom control class "QXImageControl".
  std::function<void()> registerImageControl;
  // Screen scaling: the toolkit's scale and font offset for the desktop's scale.
  std::function<void()> applyScreenScale;
  // Starts decoding the main window's pictures while the window is built (after the scale).
  std::function<void()> prefetchPictures;
};

struct StartUpParameters {
  // The launch command line (the program's own options taken out); empty for none.
  std::string launchCommandLine;
  StartUpHooks hooks;
  // Makes the front-end once the model has its launch parameters. `quit` ends the UI loop
  // (the counterpart of posting the quit message); it may be called from the UI thread only.
  std::function<std::unique_ptr<QXDownloaderFrontEnd>(QXDownloaderModel& model,
                                                      std::function<void()> quit)>
      makeFrontEnd;
};

// "<folder>/" where "downloader.log" goes: the program's folder when it holds "debug.txt",
// else "downloader/" under the user's configuration folder (created when missing).
std::string chooseLogFolder();

// Runs the installer; returns the exit status (flow/exit_status.h): the front-end's, or
// kExitAlreadyRunning when another instance runs, or kExitChannelUnavailable when the
// installer's channel could not be made.
int startUp(StartUpParameters parameters);

#endif  // APP_START_UP_H_
