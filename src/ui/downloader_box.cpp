/*
 * Shows a download's quit dialog and reports the user's choice through the callback it was made
 * with. showQuitDialog withdraws any box still open, creates the new one, labels it for the mode
 * and shows it; currentBox points at that box until its OnFinalMessage. answer, withdraw and
 * OnFinalMessage each take the callback out first, so at most one of them calls it.
 */
#include "ui/downloader_box.h"

#include <utility>

#include "log/log.h"
#include "system/usystem.h"
#include "ui/cjk_font_face.h"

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

DownloaderBox::DownloaderBox(std::string browserUrl, std::function<void(Answer)> onAnswer)
    : browserUrl_(std::move(browserUrl)), onAnswer_(std::move(onAnswer)) {}

void DownloaderBox::InitWindow() {
  applyCjkFace(GetPaintManager().GetFonts());
  toolkit::CNotifyPump& pump = GetNotifyPump();
  pump.Add("click", "btnLeft", [this](toolkit::Notification&) { answer(Answer::kQuit); });
  pump.Add("click", "btnRight", [this](toolkit::Notification&) { answer(Answer::kContinue); });
  pump.Add("click", "btnSure", [this](toolkit::Notification&) { answer(Answer::kContinue); });
  pump.Add("click", "browserDownloadBtn", [this](toolkit::Notification&) {
    KV_LOG("open %s", browserUrl_.c_str());
    utility::usystem::openUrl(browserUrl_);
  });
}

void DownloaderBox::applyMode(QuitMode mode) {
  mode_ = mode;
  KV_LOG("mode %d", static_cast<int>(mode));
  // The downloading mode swaps the description for the quit layout and resizes to 436 by 240
  // before scaling; other modes only relabel the buttons.
  if (mode == QuitMode::kDownloading) {
    setVisible(*this, "descriptlabel", false);
    setVisible(*this, "quitDownloadLayout", true);
    setText(*this, "btnLeft", "退出");
    setText(*this, "btnRight", "继续下载");
    const toolkit::ScaleState& scale = GetPaintManager().GetScale();
    toolkit::Rect r = GetWindowRect();
    MoveWindow(r.left, r.top, scale.scale(436), scale.scale(240));
    return;
  }
  setText(*this, "btnLeft", "确定");
  setText(*this, "btnRight", "取消");
  setText(*this, "btnSure", "确定");
}

void DownloaderBox::answer(Answer given) {
  KV_LOG("quit dialog answered %d in mode %d", static_cast<int>(given), static_cast<int>(mode_));
  // Gone from the screen at once: the owner takes input again before the answer is acted on.
  ShowWindow(false);
  if (given != Answer::kQuit)
    owner_.raise();
  // The callback is moved out before Close(1): if closing reaches OnFinalMessage, that finds no
  // callback and reports no kClose.
  auto onAnswer = std::move(onAnswer_);
  onAnswer_ = nullptr;
  Close(1);
  if (onAnswer)
    onAnswer(given);
}

void DownloaderBox::withdraw() {
  // Cleared before closing, so a box replaced by a newer one reports nothing, not kClose.
  onAnswer_ = nullptr;
  Close(1);
}

void DownloaderBox::OnFinalMessage() {
  // Only the registered box clears the slot: a withdrawn box may finish after its successor is
  // registered.
  if (currentBox() == this)
    currentBox() = nullptr;
  // Closed by its x or Esc: the flow gives that its meaning.
  if (auto onAnswer = std::move(onAnswer_))
    onAnswer(Answer::kClose);
}

void showQuitDialog(toolkit::CWindowWnd* owner,
                    QuitMode mode,
                    std::string browserUrl,
                    std::function<void(Answer)> onAnswer) {
  if (DownloaderBox* earlier = currentBox())
    earlier->withdraw();
  auto* box = toolkit::CWindowWnd::Make<DownloaderBox>(std::move(browserUrl), std::move(onAnswer));
  if (!box->Create(owner, "", 0)) {
    KV_LOG("quit dialog not created");
    // Nothing stays registered: the earlier box, if any, was withdrawn above.
    currentBox() = nullptr;
    return;
  }
  currentBox() = box;
  box->applyMode(mode);
  box->setOwner(owner);
  box->CenterWindow();
  box->ShowWindow(true, true);
}

DownloaderBox* openQuitDialog() {
  return currentBox();
}
