#include "ui/downloader_box.h"

#include <utility>

#include "log/log.h"
#include "model/qx_downloader_model.h"
#include "system/usystem.h"
#include "telemetry/event_catalogue.h"
#include "telemetry/kv_reporter.h"
#include "ui/cjk_font_face.h"
#include "ui/toolkit/quit_message.h"

namespace {

DownloaderBox*& currentBox() {
  static DownloaderBox* box = nullptr;
  return box;
}

void setText(DownloaderBox& box, const char* name, const char* text) {
  if (toolkit::CControlUI* control = box.FindControl(name))
    control->SetText(text);
}

void setVisible(DownloaderBox& box, const char* name, bool visible) {
  if (toolkit::CControlUI* control = box.FindControl(name))
    control->SetVisible(visible);
}

}  // namespace

DownloaderBox::DownloaderBox(QXDownloaderModel& model, std::function<void()> hideOwner)
    : model_(model), hideOwner_(std::move(hideOwner)) {}

void DownloaderBox::InitWindow() {
  applyCjkFace(GetPaintManager().GetFonts());
  toolkit::CNotifyPump& pump = GetNotifyPump();
  pump.Add("click", "btnLeft", [this](toolkit::Notification&) { quit(); });
  pump.Add("click", "btnRight", [this](toolkit::Notification&) { continueInstall(); });
  pump.Add("click", "btnSure", [this](toolkit::Notification&) { continueInstall(); });
  pump.Add("click", "browserDownloadBtn", [this](toolkit::Notification&) {
    const std::string url = model_.browserDownloadUrl();
    KV_LOG("open %s", url.c_str());
    utility::usystem::openUrl(url);
  });
}

void DownloaderBox::applyMode(int mode) {
  mode_ = mode;
  KV_LOG("mode %d", mode);
  if (mode == 0) {
    setText(*this, "btnLeft", "确定");
    setText(*this, "btnRight", "取消");
    setText(*this, "btnSure", "确定");
  } else if (mode == QXDownloaderModel::kDownloading) {
    setVisible(*this, "descriptlabel", false);
    setVisible(*this, "quitDownloadLayout", true);
    setText(*this, "btnLeft", "退出");
    setText(*this, "btnRight", "继续下载");
    const toolkit::ScaleState& scale = GetPaintManager().GetScale();
    toolkit::Rect r = GetWindowRect();
    MoveWindow(r.left, r.top, scale.scale(436), scale.scale(240));
  }
}

void DownloaderBox::quit() {
  KV_LOG("quit in mode %d", mode_);
  ShowWindow(false);
  if (hideOwner_)
    hideOwner_();
  events::userCancel(events::cancelCaseForWorkflowState(mode_));
  if (mode_ == QXDownloaderModel::kDownloading)
    model_.setQuitWhileDownloading();
  KVReporter::instance().flush();
  Close(1);
  toolkit::PostQuitMessage();
}

void DownloaderBox::continueInstall() {
  owner_.enable();
  owner_.raise();
  Close(1);
}

void DownloaderBox::OnFinalMessage() {
  if (result_)
    result_();
}

void showQuitDialog(toolkit::CWindowWnd* owner,
                    QXDownloaderModel& model,
                    int mode,
                    std::function<void()> hideOwner) {
  if (DownloaderBox* earlier = currentBox())
    earlier->Close(1);
  auto* box = toolkit::CWindowWnd::Make<DownloaderBox>(model, std::move(hideOwner));
  if (!box->Create(owner, "", 0)) {
    KV_LOG("quit dialog not created");
    currentBox() = nullptr;
    return;
  }
  currentBox() = box;
  // The replaced box's callback runs later and must not forget this one.
  box->setResultCallback([box] {
    if (currentBox() == box)
      currentBox() = nullptr;
  });
  box->applyMode(mode);
  box->setOwner(owner);
  box->CenterWindow();
  box->ShowWindow(true, true);
}

DownloaderBox* openQuitDialog() {
  return currentBox();
}
