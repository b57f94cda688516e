// WindowFrontEnd: the run shown in the skinned main window (QXDownloaderMainFrame), for a
// desktop session without --unattended. It creates the window on the first showMainFrame,
// raises it on every later one (another copy of the installer was started), passes the
// application object's and the channel's results to it, and turns how the run ended into the
// process's exit status.
//
// Threads: UI thread only.
//
// Ownership: the window belongs to the toolkit (it deletes itself after its final message);
// this object only looks through a pointer that the window's onDestroyed clears. The model
// must outlive it. The destructor destroys whatever toolkit windows are still there.
#ifndef APP_WINDOW_FRONT_END_H_
#define APP_WINDOW_FRONT_END_H_

#include <functional>
#include <optional>
#include <string>

#include "app/qx_downloader_front_end.h"
#include "ui/qx_downloader_main_frame.h"

class QXDownloaderModel;

class WindowFrontEnd final : public QXDownloaderFrontEnd {
 public:
  struct Peers {
    QXDownloaderModel& model;
    // Ends the UI loop; what the windows' quit message does.
    std::function<void()> quit;
    // Tests only: the virtualisation answer to use instead of the probe's.
    std::optional<bool> vtStatusOverride;
  };

  explicit WindowFrontEnd(Peers peers);
  WindowFrontEnd(const WindowFrontEnd&) = delete;
  WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;
  ~WindowFrontEnd() override;

  // QXDownloaderFrontEnd
  void showMainFrame() override;
  void showInstallErrorBox(const InstallErrorBox& box) override;
  void markDamagedPackage() override;
  void onVTStatus(bool vtOn,
                  const std::string& productName,
                  const std::string& manufacturer) override;
  void show32BitNotice() override;
  bool hasMainFrame() const override { return frame_ != nullptr; }
  void hideForShutdown() override;
  int exitStatus() const override;

 private:
  bool createFrame();

  Peers peers_;
  QXDownloaderMainFrame* frame_ = nullptr;
  QXDownloaderMainFrame::Outcome lastOutcome_ = QXDownloaderMainFrame::Outcome::kUndecided;
};

// The start-up hooks of the window: GTK on the X11 backend, the skin resources behind the
// toolkit's reader and text lookup, the image control in the factory, the screen's scale. False
// from openDisplay when no display could be opened (the console then stands in).
namespace window_start_up {
bool openDisplay();
void initToolkitAndSkin();
void registerImageControl();
void applyScreenScale();
}  // namespace window_start_up

#endif  // APP_WINDOW_FRONT_END_H_
