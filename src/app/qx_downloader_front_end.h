// QXDownloaderFrontEnd: what the application object needs from whatever shows the run, the
// skinned main window or the console. Besides the channel's needs (InstallerChannelView, whose
// showMainFrame is "create on first call, show and raise") it receives the results of the
// application object's own checks.
//
// Threads: every call arrives on the UI thread.
#ifndef APP_QX_DOWNLOADER_FRONT_END_H_
#define APP_QX_DOWNLOADER_FRONT_END_H_

#include <string>

#include "app/installer_channel_view.h"

class QXDownloaderFrontEnd : public InstallerChannelView {
 public:
  // The hardware probe's result: hardware virtualisation available, the mainboard's product
  // name and maker (empty when unknown).
  virtual void onVTStatus(bool vtOn,
                          const std::string& productName,
                          const std::string& manufacturer) = 0;
  // The operating-system check found a 32-bit system and the edition needs 64 bits.
  virtual void show32BitNotice() = 0;
  // True while the main window (or the console's run) exists.
  virtual bool hasMainFrame() const = 0;
  // First shutdown step: hide the window and the message boxes. The run is over.
  virtual void hideForShutdown() = 0;
  // The process's exit status once the UI loop has ended (see flow/exit_status.h).
  virtual int exitStatus() const = 0;
};

#endif  // APP_QX_DOWNLOADER_FRONT_END_H_
