// InstallerChannelView: what the installer progress channel needs from the front-end that is
// showing the run, the skinned main window or the console. Called on the UI thread only, from
// InstallerChannel's message handler.
#ifndef APP_INSTALLER_CHANNEL_VIEW_H_
#define APP_INSTALLER_CHANNEL_VIEW_H_

#include <string>

#include "flow/install_error_box.h"

class InstallerChannelView {
 public:
  virtual ~InstallerChannelView() = default;

  // Another copy of the installer asked this one to come forward: create the main window when
  // there is none, show and raise it, and run the operating-system checks again.
  virtual void showMainFrame() = 0;
  // Shows the installer error box over the main window. Must not wait for the user.
  virtual void showInstallErrorBox(const InstallErrorBox& box) = 0;
  // The run ended as after a damaged package: set dataError, stop the progress timer and quit
  // without asking.
  virtual void markDamagedPackage() = 0;
};

#endif  // APP_INSTALLER_CHANNEL_VIEW_H_
