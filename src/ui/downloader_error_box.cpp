#include "ui/downloader_error_box.h"

#include <utility>

#include "log/log.h"
#include "model/qx_downloader_model.h"
#include "system/usystem.h"
#include "ui/cjk_font_face.h"
#include "ui/toolkit/quit_message.h"

DownloaderErrorBox::DownloaderErrorBox(QXDownloaderModel& model,
                                       std::function<void(bool retry)> onResult)
    : model_(model), onResult_(std::move(onResult)) {}

void DownloaderErrorBox::InitWindow() {
  applyCjkFace(GetPaintManager().GetFonts());
  toolkit::CNotifyPump& pump = GetNotifyPump();
  pump.Add("click", "tryBtn", [this](toolkit::Notification&) {
    KV_LOG("retry");
    retry_ = true;
    Close(1);
  });
  pump.Add("click", "browserBtn", [this](toolkit::Notification&) {
    const std::string url = model_.browserDownloadUrl();
    KV_LOG("open %s", url.c_str());
    utility::usystem::openUrl(url);
  });
  pump.Add("click", "btnCancel", [this](toolkit::Notification&) {
    KV_LOG("cancel");
    Close(1);
    toolkit::PostQuitMessage();
  });
}

void DownloaderErrorBox::OnFinalMessage() {
  if (onResult_)
    onResult_(retry_);
}
