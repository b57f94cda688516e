#include "app/window_view.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <utility>

#include "app/program_name.h"
#include "flow/install_flow.h"
#include "log/log.h"
#include "model/config_imp.h"
#include "model/qx_downloader_model.h"
#include "system/child_environment.h"
#include "system/gdk/dpi_scale.h"
#include "system/gdk/window_front.h"
#include "system/usystem.h"
#include "ui/cjk_font_face.h"
#include "ui/message_box.h"
#include "ui/qx_downloader_main_frame.h"
#include "ui/resource_blob.h"
#include "ui/skin_resources.h"
#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/picture_prefetch.h"
#include "ui/toolkit/quit_message.h"
#include "ui/toolkit/qx_image_control.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/scale_state.h"
#include "ui/toolkit/window_wnd.h"

namespace {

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
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

}  // namespace

WindowView::WindowView(Peers peers) : peers_(std::move(peers)) {
  toolkit::SetQuitHandler(peers_.quit);
}

WindowView::~WindowView() {
  if (frame_)
    frame_->onDestroyed = nullptr;
  frame_ = nullptr;
  // Whatever windows the run left (a box still open when the run ended) go now, while GTK is
  // still there.
  toolkit::CWindowWnd::DestroyOwnedWindows();
  toolkit::SetQuitHandler(nullptr);
}

bool WindowView::createFrame() {
  frame_ = toolkit::CWindowWnd::Make<QXDownloaderMainFrame>(
      QXDownloaderMainFrame::Peers{peers_.model, peers_.config, peers_.settings, *flow_});
  if (!frame_->Create(nullptr, "")) {
    KV_LOG("main window not created");
    frame_ = nullptr;
    return false;
  }
  frame_->onDestroyed = [this] { frame_ = nullptr; };
  setWindowIcon(frame_->GetHWND());
  frame_->CenterWindow();
  frame_->createShadow();
  return true;
}

bool WindowView::show(bool /*first*/) {
  if (!frame_ && !createFrame()) {
    // Without a window there is nothing the user could do: end the run.
    toolkit::PostQuitMessage();
    return false;
  }
  frame_->ShowWindow(true, true);
  frame_->placeShadow();
  utility::usystem::bringWindowToFront(frame_->GetHWND());
  return true;
}

void WindowView::hideForShutdown() {
  if (frame_)
    frame_->hideWithShadow();
  msg::hideAllMessageBoxes();
}

void WindowView::showState(FlowState state) {
  if (frame_)
    frame_->showFlowState(state);
}

void WindowView::showProgress(const FlowProgress& progress) {
  if (frame_)
    frame_->showFlowProgress(progress);
}

void WindowView::tell(const FlowNotice& notice) {
  if (frame_)
    frame_->tellFlow(notice);
}

void WindowView::ask(const FlowQuestion& question) {
  if (frame_)
    frame_->askFlow(question);
}

void WindowView::reword(const FlowQuestion& question) {
  // The box says what quitting means now: the old one goes, the new one asks the same question.
  if (!frame_)
    return;
  frame_->withdrawFlow(question.id);
  frame_->askFlow(question);
}

void WindowView::withdraw(int questionId) {
  if (frame_)
    frame_->withdrawFlow(questionId);
}

bool WindowView::licenceAccepted() const {
  return frame_ && frame_->licenceAccepted();
}

void WindowView::finish(Outcome outcome) {
  if (frame_) {
    frame_->finishFlow(outcome);
    return;
  }
  toolkit::PostQuitMessage();
}

namespace window_start_up {

bool openDisplay() {
  // The windows are drawn by cairo in memory and never use OpenGL, yet GDK's X11 back-end loads
  // the GL driver when the display opens, only to choose visuals for it: tens of milliseconds
  // before the first frame (and Mesa's LLVM where rendering is in software). A GDK_GL the user
  // set stands; the programs this one starts get the user's own value back.
  utility::process::keepForChildren("GDK_GL");
  if (g_getenv("GDK_GL") == nullptr)
    g_setenv("GDK_GL", "disable", TRUE);
  startCjkFontFaceLookup();
  // Before the display opens: GDK names the window class after the program.
  g_set_prgname(program_name::kProgram);
  g_set_application_name(program_name::applicationName());
  gdk_set_program_class(program_name::kWindowClass);
  return toolkit::InitGtk(nullptr, nullptr);
}

void initToolkitAndSkin() {
  ui::initSkin();
  // Before any text is laid out: on a desktop without a Chinese font this adds the program's
  // own, and pango then lists it from its first font list on.
  KV_LOG("window face %s", cjkFontFace().c_str());
}

void registerImageControl() {
  toolkit::controlFactory().Register(&createQXImageControl);
}

void prefetchPictures() {
  const toolkit::ScaleState& scale = toolkit::processScale();
  toolkit::PicturePrefetch::start(toolkit::PicturePrefetch::picturesOf(
                                      toolkit::readSkinResource(QXDownloaderMainFrame::kSkinFile)),
                                  scale.enabled(), scale.factor());
}

void applyScreenScale() {
  const double scale = utility::usystem::getSkinScale();
  if (scale <= 1.0)
    return;
  toolkit::ScaleState& state = toolkit::processScale();
  state.setEnabled(true);
  state.setScale(scale);
  state.setFontOffset(scale >= 2.0 ? 6 : 3);
}

}  // namespace window_start_up
