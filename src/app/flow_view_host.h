// FlowViewHost: an install flow view the application object can show: the console or the
// window. Beyond InstallFlowView it is told its flow, shown (and raised when another copy of
// the installer asks) and hidden for shutdown.
//
// Threads: UI thread only.
#ifndef APP_FLOW_VIEW_HOST_H_
#define APP_FLOW_VIEW_HOST_H_

#include "flow/install_flow_view.h"

class InstallFlow;

class FlowViewHost : public InstallFlowView {
 public:
  virtual ~FlowViewHost() = default;
  // The flow whose questions this view answers; set once, before show.
  virtual void attach(InstallFlow& flow) = 0;
  // `first`: make and show the view (false when it could not be made: the run ends). Later:
  // another copy of the installer asked this one to come forward.
  virtual bool show(bool first) = 0;
  // True while the view (the main window, the console's run) exists.
  virtual bool exists() const = 0;
  // First shutdown step: hide the window and its boxes. The run is over.
  virtual void hideForShutdown() = 0;
};

#endif  // APP_FLOW_VIEW_HOST_H_
