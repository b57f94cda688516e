// WindowView: the install flow shown in the skinned main window (QXDownloaderMainFrame), for a
// desktop session without --unattended. It creates the window on the first show, raises it on
// every later one (another copy of the installer was started) and passes what the flow shows,
// tells and asks to it; the window hands the user's answers back to the flow.
//
// Threads: UI thread only.
//
// Ownership: the window belongs to the toolkit (it deletes itself after its final message);
// this object only looks through a pointer that the window's onDestroyed clears. The model,
// profile and settings must outlive it. The destructor destroys whatever toolkit windows are
// still there.
#ifndef APP_WINDOW_VIEW_H_
#define APP_WINDOW_VIEW_H_

#include <functional>
#include <string>

#include "app/flow_view_host.h"

class ConfigImp;
class QXDownloaderMainFrame;
class QXDownloaderModel;
namespace utility {
class Settings;
}

class WindowView final : public FlowViewHost {
 public:
  struct Peers {
    QXDownloaderModel& model;
    ConfigImp& config;
    const utility::Settings& settings;
    // Ends the UI loop; what the windows' quit message does.
    std::function<void()> quit;
  };

  explicit WindowView(Peers peers);
  WindowView(const WindowView&) = delete;
  WindowView& operator=(const WindowView&) = delete;
  ~WindowView() override;

  // FlowViewHost
  void attach(InstallFlow& flow) override { flow_ = &flow; }
  bool show(bool first) override;
  bool exists() const override { return frame_ != nullptr; }
  void hideForShutdown() override;

  // InstallFlowView: each goes to the window while it exists.
  void showState(FlowState state) override;
  void showProgress(const FlowProgress& progress) override;
  void tell(const FlowNotice& notice) override;
  void ask(const FlowQuestion& question) override;
  void reword(const FlowQuestion& question) override;
  void withdraw(int questionId) override;
  bool licenceAccepted() const override;
  void finish(Outcome outcome) override;

 private:
  bool createFrame();

  Peers peers_;
  InstallFlow* flow_ = nullptr;
  QXDownloaderMainFrame* frame_ = nullptr;
};

// The start-up hooks of the window: GTK on the X11 backend, the skin resources behind the
// toolkit's reader and text lookup, the image control in the factory, the screen's scale. False
// from openDisplay when no display could be opened (the console then stands in).
namespace window_start_up {
bool openDisplay();
void initToolkitAndSkin();
void registerImageControl();
void applyScreenScale();
// Starts decoding the main window's pictures (toolkit::PicturePrefetch), after the scale.
void prefetchPictures();
}  // namespace window_start_up

#endif  // APP_WINDOW_VIEW_H_
