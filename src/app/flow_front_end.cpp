#include "app/flow_front_end.h"

#include <utility>

#include "log/log.h"

FlowFrontEnd::FlowFrontEnd(Peers peers)
    : view_(std::move(peers.view)),
      workflow_(std::move(peers.workflow)),
      flow_(std::make_unique<InstallFlow>(workflow_, *view_, peers.flow)),
      vtStatusOverride_(peers.vtStatusOverride) {
  view_->attach(*flow_);
}

FlowFrontEnd::~FlowFrontEnd() {
  // The flow looks at the view and the workflow: it goes first.
  flow_.reset();
}

void FlowFrontEnd::showMainFrame() {
  const bool first = !shown_;
  shown_ = true;
  // A view that could not be made has ended the loop itself.
  if (!view_->show(first)) {
    KV_LOG("the installer's view could not be shown");
    return;
  }
  if (first)
    flow_->start();
}

void FlowFrontEnd::showInstallErrorBox(const InstallErrorBox& box) {
  flow_->onInstallerError(box);
}

void FlowFrontEnd::markDamagedPackage() {
  flow_->onInstallerFailedMessage();
}

void FlowFrontEnd::onVTStatus(bool vtOn,
                              const std::string& productName,
                              const std::string& manufacturer) {
  if (vtStatusOverride_)
    vtOn = *vtStatusOverride_;
  flow_->onVirtualisationStatus(vtOn, productName, manufacturer);
}

void FlowFrontEnd::show32BitNotice() {
  flow_->onUnsupportedSystem();
}
