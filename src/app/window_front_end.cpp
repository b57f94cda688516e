/*
 * Adapts the front-end interface to the skinned main window. The window is made on the first
 * showMainFrame and raised on later ones. Every forwarding method does nothing while frame_ is
 * null, so results that arrive before the window exists or after it is gone are dropped. The
 * window's onDestroyed hook copies its outcome into lastOutcome_ and clears frame_, so exitStatus
 * can still map how the run ended once the window is destroyed.
 */
#include "app/window_front_end.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <utility>

#include "flow/exit_status.h"
#include "log/log.h"
#include "model/config_imp.h"
#include "model/qx_downloader_model.h"
#include "system/usystem.h"
#include "system/window_front.h"
#include "ui/message_box.h"
#include "ui/resource_blob.h"
#include "ui/skin_resources.h"
#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/quit_message.h"
#include "ui/toolkit/qx_image_control.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/scale_state.h"
#include "ui/toolkit/window_wnd.h"

namespace {

using Outcome = QXDownloaderMainFrame::Outcome;

void setWindowIcon(GtkWindow* window) {
  const std::string_view bytes = ui::findResource(ui::kWindowIconResourceId);
  if (bytes.empty())
    return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
      gtk_window_set_icon(window, icon);
  } else {
    // A failed write skips the first close, so the loader is still closed here before it is
    // released.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  // gtk_window_set_icon holds its own reference to the pixbuf, so releasing the loader leaves the
  // icon set.
  g_object_unref(loader);
}

}  // namespace

// Installs the caller's quit function as the toolkit's quit handler, which PostQuitMessage goes
// through; the destructor removes it again.
WindowFrontEnd::WindowFrontEnd(Peers peers) : peers_(std::move(peers)) {
  toolkit::SetQuitHandler(peers_.quit);
}

WindowFrontEnd::~WindowFrontEnd() {
  // The hook captures this, so it is unhooked before the windows below are destroyed; otherwise
  // they could call it on an object that is being torn down.
  if (frame_)
    frame_->onDestroyed = nullptr;
  frame_ = nullptr;
  // Whatever windows the run left (a box still open when the quit dialog ended the run) go
  // now, while GTK is still there.
  toolkit::CWindowWnd::DestroyOwnedWindows();
  toolkit::SetQuitHandler(nullptr);
}

bool WindowFrontEnd::createFrame() {
  frame_ = toolkit::CWindowWnd::Make<QXDownloaderMainFrame>(
      QXDownloaderMainFrame::Peers{peers_.model, ConfigImp::instance()});
  if (!frame_->Create(nullptr, "")) {
    KV_LOG("main window not created");
    frame_ = nullptr;
    return false;
  }
  // The hook reads the outcome through its own copy of the pointer and then clears frame_; from
  // then on exitStatus uses the saved outcome.
  QXDownloaderMainFrame* frame = frame_;
  frame_->onDestroyed = [this, frame] {
    lastOutcome_ = frame->outcome();
    frame_ = nullptr;
  };
  setWindowIcon(frame_->GetHWND());
  frame_->CenterWindow();
  frame_->createShadow();
  return true;
}

void WindowFrontEnd::showMainFrame() {
  if (!frame_ && !createFrame()) {
    // Without a window there is nothing the user could do: end the run.
    toolkit::PostQuitMessage();
    return;
  }
  frame_->ShowWindow(true, true);
  frame_->placeShadow();
  utility::usystem::bringWindowToFront(frame_->GetHWND());
}

void WindowFrontEnd::showInstallErrorBox(const InstallErrorBox& box) {
  // The button's text key is looked up here; the box's error number is not passed on to the
  // window.
  if (frame_)
    frame_->showInstallErrorBox(box.title, box.text, ui::getText(box.buttonTextKey), box.helpUrl);
}

void WindowFrontEnd::markDamagedPackage() {
  if (frame_)
    frame_->markDamagedPackage();
}

void WindowFrontEnd::onVTStatus(bool vtOn,
                                const std::string& productName,
                                const std::string& manufacturer) {
  if (peers_.vtStatusOverride)
    vtOn = *peers_.vtStatusOverride;
  if (frame_)
    frame_->onVTStatus(vtOn, productName, manufacturer);
}

void WindowFrontEnd::show32BitNotice() {
  if (frame_)
    frame_->show32BitNotice();
}

void WindowFrontEnd::hideForShutdown() {
  if (frame_)
    frame_->hideWithShadow();
  msg::hideAllMessageBoxes();
}

int WindowFrontEnd::exitStatus() const {
  // Example: the window closed after the emulator started, so onDestroyed saved kEmulatorStarted
  // and the status is kExitInstalled. If no window was ever made, the outcome stays kUndecided and
  // the status is kExitUserClosed.
  switch (frame_ ? frame_->outcome() : lastOutcome_) {
    case Outcome::kEmulatorStarted:
      return kExitInstalled;
    case Outcome::kDownloadFailed:
      return kExitDownloadFailed;
    case Outcome::kPackageDamaged:
      return kExitPackageDamaged;
    case Outcome::kInstallerError:
      return kExitInstallerError;
    case Outcome::kInstallTimedOut:
      return kExitInstallTimedOut;
    case Outcome::kUnsupportedSystem:
      return kExitUnsupportedSystem;
    case Outcome::kNoNetwork:
      return kExitNoNetwork;
    case Outcome::kEmulatorRunning:
      return kExitEmulatorRunning;
    case Outcome::kInstallIncomplete:
      return kExitInstallIncomplete;
    case Outcome::kEmulatorNotStarted:
      return kExitEmulatorNotStarted;
    case Outcome::kGameFailed:
      return kExitGameFailed;
    case Outcome::kUndecided:
      break;
  }
  return kExitUserClosed;
}

namespace window_start_up {

bool openDisplay() {
  return toolkit::InitGtk(nullptr, nullptr);
}

void initToolkitAndSkin() {
  ui::initSkin();
}

void registerImageControl() {
  toolkit::controlFactory().Register(&createQXImageControl);
}

void applyScreenScale() {
  const double scale = utility::usystem::getDpiScale();
  // A scale of 1 or less leaves the process scale as it is. A scale of 1.5 enables scaling with
  // font offset 3; a scale of 2.0 or more uses offset 6.
  if (scale <= 1.0)
    return;
  toolkit::ScaleState& state = toolkit::processScale();
  state.setEnabled(true);
  state.setScale(scale);
  state.setFontOffset(scale >= 2.0 ? 6 : 3);
}

}  // namespace window_start_up
