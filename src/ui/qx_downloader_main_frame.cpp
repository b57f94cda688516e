/*
 * The installer's main window. It sets fonts and texts, routes control clicks to the install flow,
 * links and path editing, refreshes the title once a second, and keeps a shadow companion window
 * behind itself. The flag customPathShown_ decides which path rows show and the window's height,
 * through refreshStartControls, refreshPathUi and fitWindowHeight in that order. Every system
 * close and the close button go to the flow's requestQuit. OnDestroy tears down the shadow, timer,
 * questions, model and owner, and OnFinalMessage posts the quit that ends the loop.
 */
#include "ui/qx_downloader_main_frame.h"

#include <gtk/gtk.h>

#include <thread>
#include <utility>

#include "flow/install_flow.h"
#include "log/log.h"
#include "model/config_imp.h"
#include "model/emulator_files.h"
#include "model/qx_downloader_model.h"
#include "system/disk.h"
#include "system/settings.h"
#include "system/ufile.h"
#include "system/usystem.h"
#include "telemetry/event_catalogue.h"
#include "telemetry/kv_reporter.h"
#include "transfer/function_runable.h"
#include "ui/cjk_font_face.h"
#include "ui/downloader_box.h"
#include "ui/downloader_error_box.h"
#include "ui/kv_shadow_bg_frame.h"
#include "ui/kv_to32_player_frame.h"
#include "ui/main_frame_texts.h"
#include "ui/message_box.h"
#include "ui/skin_resources.h"
#include "ui/toolkit/label_ui.h"
#include "ui/toolkit/option_ui.h"
#include "ui/toolkit/progress_ui.h"
#include "ui/toolkit/quit_message.h"
#include "ui/toolkit/tab_layout_ui.h"

namespace {

// Interval of refreshTitle, so the version appears in the title once the model has one.
constexpr unsigned kTitleTickMs = 1000;
constexpr int kLanguageAttempts = 3;
// Logical heights, scaled in fitWindowHeight; the folder row adds 44.
constexpr int kHeightWithFolderRow = 444;
constexpr int kHeightWithoutFolderRow = 400;
// The sizes of the thirteen numbered fonts the skins refer to.
constexpr int kFontSizes[] = {12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 44, 48};

}  // namespace

QXDownloaderMainFrame::QXDownloaderMainFrame(Peers peers) : peers_(std::move(peers)) {}

// The secondary-texts hook holds a pointer into peers_, so it is removed before this frame goes.
QXDownloaderMainFrame::~QXDownloaderMainFrame() {
  owner_.cancel();
  titleTimer_.stop();
  ui::SkinResources::instance().setSecondaryTexts(nullptr);
}

void QXDownloaderMainFrame::InitWindow() {
  // Fonts and the language table come before any text is set, so the keys resolve.
  registerFonts();
  loadLanguageFile();
  SetWindowText(main_frame_texts::kProductDisplayName);
  refreshStartControls();
  setText("pathedit", peers_.model.getInstallPath());
  setText("titlename", main_frame_texts::kProductDisplayName);
  bindNotifications();
  // Any running timer is stopped before it is started again.
  titleTimer_.stop();
  titleTimer_.start(kTitleTickMs, makeFunctionRunable([this] { refreshTitle(); }));
}

void QXDownloaderMainFrame::registerFonts() {
  // The skins name a Windows face; here it is whatever CJK sans face fontconfig resolves, so
  // Chinese never shows as boxes whichever CJK font the system has.
  const std::string face = cjkFontFace();
  toolkit::FontTable& fonts = GetPaintManager().GetFonts();
  fonts.setLanguage(kCjkTextLanguage);
  fonts.setDefault({face, kFontSizes[0], false, false, false}, 0);
  for (int id = 0; id < static_cast<int>(std::size(kFontSizes)); ++id)
    fonts.add(id, {face, kFontSizes[id], false, false, false});
}

void QXDownloaderMainFrame::loadLanguageFile() {
  // Four keys live only in the downloader language file; a user never sees a raw key.
  QXDownloaderModel* model = &peers_.model;
  // The hook looks up the downloader language at each call, so it sees a table loaded later.
  ui::SkinResources::instance().setSecondaryTexts(
      [model](const std::string& key) { return model->downloaderLanguage().find(key); });
  const std::string path = peers_.config.languageFile();
  // Up to three tries, yielding between them. An empty read and a failed parse both retry; after
  // the third failure the method returns without a table.
  for (int attempt = 0; attempt < kLanguageAttempts; ++attempt) {
    KV_LOG("load language %s", path.c_str());
    const std::string bytes = ui::readResource(path);
    if (bytes.empty()) {
      KV_LOG("get resource error. %d", 2);
    } else if (peers_.model.loadLanguage(bytes)) {
      return;
    }
    std::this_thread::yield();
  }
}

std::string QXDownloaderMainFrame::text(const std::string& key) const {
  return ui::getText(key);
}

void QXDownloaderMainFrame::bindNotifications() {
  toolkit::CNotifyPump& pump = GetNotifyPump();
  // Install goes straight to the flow; the enabled state set in refreshStartControls keeps it off
  // until the protocol option is ticked.
  pump.Add("click", "installnowbtn", [this](toolkit::Notification&) { peers_.flow.install(); });
  pump.Add("click", "userdefinitionBtn", [this](toolkit::Notification&) {
    customPathShown_ = true;
    refreshPathUi();
    // The button just hid itself: a keyboard user goes on in the row it opened.
    GetPaintManager().FocusForKeyboard(FindControl("pathedit"));
  });
  pump.Add("click", "backBtn", [this](toolkit::Notification&) {
    customPathShown_ = false;
    refreshPathUi();
    GetPaintManager().FocusForKeyboard(FindControl("userdefinitionBtn"));
  });
  pump.Add("killfocus", "pathedit", [this](toolkit::Notification&) { onPathEditLeft(); });
  pump.Add("click", "browsebtn", [this](toolkit::Notification&) { browseFolder(); });
  pump.Add("click", "protocollinkbtn", [this](toolkit::Notification&) {
    openLink(peers_.settings.getString("hosts", "web") + "/kvy/xukeXieyi.html");
  });
  pump.Add("click", "addQQGroupBtn", [this](toolkit::Notification&) {
    openLink(peers_.settings.getString("links", "chat_host") + "/" +
             peers_.settings.getString("links", "chat_id") + "?_type=wpa&qidian=true");
  });
  // The close button asks through the quit flow instead of closing the window.
  pump.Add("click", "closebtn", [this](toolkit::Notification&) { peers_.flow.requestQuit(); });
  pump.Add("click", "homepageBtn", [this](toolkit::Notification&) {
    openLink(peers_.config.siteUrl(peers_.config.region()));
  });
  pump.Add("selectchanged", "acceptprotocolopt",
           [this](toolkit::Notification&) { refreshStartControls(); });
}

// Runs on every tick; an empty version leaves the bare product name.
void QXDownloaderMainFrame::refreshTitle() {
  std::string title = main_frame_texts::kProductDisplayName;
  const std::string version = peers_.model.getVersion();
  if (!version.empty())
    title += " " + version;
  setText("titlename", title);
}

void QXDownloaderMainFrame::showTab(int index) {
  if (auto* tab = dynamic_cast<toolkit::CTabLayoutUI*>(FindControl("maintab")))
    tab->SelectItem(index);
  // Also refits the height to the path rows.
  refreshPathUi();
}

void QXDownloaderMainFrame::refreshPathUi() {
  setVisible("userdefinitionsui", customPathShown_);
  setVisible("userdefinitionLayout", !customPathShown_);
  setVisible("backLayout", customPathShown_);
  fitWindowHeight();
  // Existing emulator data switches the button to the overwrite text and locks the path edit.
  const bool existing = peers_.model.hasEmulatorData();
  setText("installnowbtn",
          existing ? main_frame_texts::kOverwriteInstall : main_frame_texts::kInstallNow);
  setEnabled("pathedit", !existing);
}

// Example at scale 1.5 with the folder row: 444 × 1.5 = 666. No native window, or a window already
// at the target height, returns early, so the spacer's visibility changes only with the height.
void QXDownloaderMainFrame::fitWindowHeight() {
  const toolkit::ScaleState& scale = GetPaintManager().GetScale();
  const int target = scale.scale(customPathShown_ ? kHeightWithFolderRow : kHeightWithoutFolderRow);
  const toolkit::Rect rect = GetWindowRect();
  if (!GetHWND() || rect.height() == target)
    return;
  setVisible("spaceDefineControl", !customPathShown_);
  // The top-left corner stays where the user left it.
  MoveWindow(rect.left, rect.top, rect.width(), target);
}

void QXDownloaderMainFrame::refreshStartControls() {
  setText("installnowbtn", peers_.model.hasEmulatorData() ? main_frame_texts::kOverwriteInstall
                                                          : text("Button_install_fast"));
  if (toolkit::CControlUI* edit = FindControl("pathedit")) {
    // Rewritten only when it differs from the model, so a matching text is left as it is.
    if (edit->GetText() != peers_.model.getInstallPath())
      edit->SetText(peers_.model.getInstallPath());
  }
  // Install is enabled only while the protocol option is ticked; a missing option counts as not
  // ticked.
  setEnabled("installnowbtn", isSelected("acceptprotocolopt"));
  refreshPathUi();
}

// Unlike openLink, no jump event is reported.
void QXDownloaderMainFrame::openCloudEdition() {
  utility::usystem::openUrl(peers_.settings.getString("hosts", "store") +
                            "/download/store/kvstoreinst.exe?n=kvstoreinst_404216_18119_kv.exe");
}

void QXDownloaderMainFrame::openLink(const std::string& address) {
  // A failure to open the address changes nothing for the run.
  utility::usystem::openUrl(address);
  // The jump event is reported whatever the opening did.
  events::downloaderJump(address);
}

bool QXDownloaderMainFrame::HandleMessage(const toolkit::WindowMessage& msg) {
  // The system's close (Alt+F4, the window manager, the task bar) runs the quit flow; only the
  // window's own close with a code destroys it.
  if (msg.kind == toolkit::WindowMessage::kClose && msg.wParam == 0) {
    peers_.flow.requestQuit();
    // Consumed, so the base handler does not destroy the window.
    return true;
  }
  return WindowImplBase::HandleMessage(msg);
}

void QXDownloaderMainFrame::OnSize(int width, int height) {
  KV_LOG("OnSize, w = %d, h = %d", width, height);
  // Sizes under 30 px on either side do not move the shadow.
  if (width >= 30 && height >= 30)
    placeShadow();
}

void QXDownloaderMainFrame::OnSetFocus() {
  placeShadow();
}

bool QXDownloaderMainFrame::HandleCustomMessage(const toolkit::WindowMessage& msg) {
  if (msg.kind == toolkit::WindowMessage::kMove)
    placeShadow();
  // Returns false in every case, leaving the message to the rest of the handling.
  return false;
}

void QXDownloaderMainFrame::createShadow() {
  GtkWindow* window = GetHWND();
  // Built once, and only where a compositor runs.
  if (shadow_ || !window || !gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window))))
    return;
  shadow_ = toolkit::CWindowWnd::Make<KVShadowBgFrame>(
      [this] { shadow_ = nullptr; },
      [this] {
        HandleMessage({toolkit::WindowMessage::kClose, 0, 0});
      });
  if (!shadow_->Create(nullptr, "", toolkit::kToolWindow | toolkit::kNoActivate)) {
    // Not built: the toolkit deletes it after its final message.
    shadow_ = nullptr;
    return;
  }
  // The shadow companion draws this window's shadow: a compositor adds none of its own.
  SetFrameExtents({0, 0, 0, 0});
  GtkWidget* widget = GTK_WIDGET(window);
  // Map, unmap and state changes keep the shadow in step with this window.
  g_signal_connect(widget, "map-event", G_CALLBACK(&QXDownloaderMainFrame::OnMapChange), this);
  g_signal_connect(widget, "unmap-event", G_CALLBACK(&QXDownloaderMainFrame::OnMapChange), this);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(&QXDownloaderMainFrame::OnMapChange),
                   this);
  placeShadow();
}

gboolean QXDownloaderMainFrame::OnMapChange(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<QXDownloaderMainFrame*>(self)->placeShadow();
  // FALSE lets other handlers still see the event.
  return FALSE;
}

void QXDownloaderMainFrame::placeShadow() {
  GtkWindow* window = GetHWND();
  if (!shadow_ || !window)
    return;
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  const bool onScreen =
      shown && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
      !(gdk_window_get_state(shown) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
  if (onScreen)
    shadow_->placeBehind(*this);
  else
    shadow_->ShowWindow(false);
}

void QXDownloaderMainFrame::hideWithShadow() {
  if (shadow_)
    shadow_->ShowWindow(false);
  ShowWindow(false);
}

void QXDownloaderMainFrame::OnDestroy() {
  KV_LOG("rootwindow onDestroy!!!!");
  if (shadow_) {
    shadow_->ShowWindow(false);
    shadow_->Close(1);
  }
  // Stopping the timer here means refreshTitle no longer runs once the window is destroyed; the
  // destructor stops it again.
  titleTimer_.stop();
  questions_.clear();
  peers_.model.clear();
  owner_.cancel();
}

void QXDownloaderMainFrame::OnFinalMessage() {
  // The hook runs before the quit message ends the loop.
  if (onDestroyed)
    onDestroyed();
  toolkit::PostQuitMessage();
}

void QXDownloaderMainFrame::setText(const char* name, const std::string& value) {
  // A missing control is ignored; the other helpers below do the same.
  if (toolkit::CControlUI* control = FindControl(name))
    control->SetText(value);
}

void QXDownloaderMainFrame::setVisible(const char* name, bool visible) {
  if (toolkit::CControlUI* control = FindControl(name))
    control->SetVisible(visible);
}

void QXDownloaderMainFrame::setEnabled(const char* name, bool enabled) {
  if (toolkit::CControlUI* control = FindControl(name))
    control->SetEnabled(enabled);
}

void QXDownloaderMainFrame::setProgress(const char* name, int value) {
  if (auto* bar = dynamic_cast<toolkit::CProgressUI*>(FindControl(name)))
    bar->SetValue(value);
}

bool QXDownloaderMainFrame::isSelected(const char* name) const {
  auto* option = dynamic_cast<toolkit::COptionUI*>(FindControl(name));
  // False when the control is missing or is not an option.
  return option && option->IsSelected();
}
