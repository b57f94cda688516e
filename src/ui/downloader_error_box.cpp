/*
 * Shows the download-error dialog. The retry and cancel buttons each record an answer and close
 * it. The browser button opens the link and leaves the dialog up. The final message hands the
 * recorded answer to the owner, or kClose if no button set one.
 */
#include "ui/downloader_error_box.h"

#include <utility>

#include "log/log.h"
#include "system/usystem.h"
#include "ui/cjk_font_face.h"

DownloaderErrorBox::DownloaderErrorBox(std::string browserUrl, std::function<void(Answer)> onAnswer)
    : browserUrl_(std::move(browserUrl)), onAnswer_(std::move(onAnswer)) {}

void DownloaderErrorBox::InitWindow() {
  applyCjkFace(GetPaintManager().GetFonts());
  toolkit::CNotifyPump& pump = GetNotifyPump();
  pump.Add("click", "tryBtn", [this](toolkit::Notification&) {
    KV_LOG("retry");
    answer_ = Answer::kRetry;
    Close(1);
  });
  pump.Add("click", "browserBtn", [this](toolkit::Notification&) {
    KV_LOG("open %s", browserUrl_.c_str());
    utility::usystem::openUrl(browserUrl_);
  });
  pump.Add("click", "btnCancel", [this](toolkit::Notification&) {
    KV_LOG("cancel");
    answer_ = Answer::kQuit;
    Close(1);
  });
}

void DownloaderErrorBox::withdraw() {
  // Clearing the callback first makes OnFinalMessage skip it, so the owner hears nothing.
  onAnswer_ = nullptr;
  Close(1);
}

void DownloaderErrorBox::OnFinalMessage() {
  if (auto onAnswer = std::move(onAnswer_))
    onAnswer(answer_);
}
