// The box shown when the offline installer reports an error over its channel.
#ifndef FLOW_INSTALL_ERROR_BOX_H_
#define FLOW_INSTALL_ERROR_BOX_H_

#include <string>

// It has one button, labelled with the language text of `buttonTextKey`; the button opens
// `helpUrl` in the default browser and ends the run.
struct InstallErrorBox {
  std::string title;
  std::string text;
  std::string buttonTextKey;
  std::string helpUrl;
  // The error number the installer reported (the window's box does not show it).
  int errorCode = 0;
};

#endif  // FLOW_INSTALL_ERROR_BOX_H_
