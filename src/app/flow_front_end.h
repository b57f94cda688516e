// FlowFrontEnd: the application object's front-end for every view: it owns the install flow and
// the flow's model, passes the application object's and the channel's facts to the flow, and
// turns the flow's outcome into the process's exit status. What shows the run is the view it is
// given (console or window); a third front-end is another FlowViewHost and nothing more.
//
// Threads: UI thread only.
//
// Ownership: owns the view, the flow and the flow's model; everything in Peers' references must
// outlive it. The flow goes first, then the view.
#ifndef APP_FLOW_FRONT_END_H_
#define APP_FLOW_FRONT_END_H_

#include <memory>
#include <optional>
#include <string>

#include "app/flow_view_host.h"
#include "app/qx_downloader_front_end.h"
#include "flow/install_flow.h"
#include "flow/workflow_model.h"

class FlowFrontEnd final : public QXDownloaderFrontEnd {
 public:
  struct Peers {
    WorkflowModel::Peers workflow;
    std::unique_ptr<FlowViewHost> view;
    InstallFlow::Settings flow{};
    // Tests only: the virtualisation answer to use instead of the probe's.
    std::optional<bool> vtStatusOverride{};
  };

  explicit FlowFrontEnd(Peers peers);
  FlowFrontEnd(const FlowFrontEnd&) = delete;
  FlowFrontEnd& operator=(const FlowFrontEnd&) = delete;
  ~FlowFrontEnd() override;

  // QXDownloaderFrontEnd. The first showMainFrame shows the view and starts the flow.
  void showMainFrame() override;
  void showInstallErrorBox(const InstallErrorBox& box) override;
  void markDamagedPackage() override;
  void onVTStatus(bool vtOn,
                  const std::string& productName,
                  const std::string& manufacturer) override;
  void show32BitNotice() override;
  bool hasMainFrame() const override { return view_->exists(); }
  void hideForShutdown() override { view_->hideForShutdown(); }
  int exitStatus() const override { return exitStatusFor(flow_->outcome()); }

  InstallFlow& flow() { return *flow_; }

 private:
  std::unique_ptr<FlowViewHost> view_;
  WorkflowModel workflow_;
  std::unique_ptr<InstallFlow> flow_;
  std::optional<bool> vtStatusOverride_;
  bool shown_ = false;
};

#endif  // APP_FLOW_FRONT_END_H_
