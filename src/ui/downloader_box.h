// The quit confirmation ("DownloaderBox", "downloaderbox.xml"): at most one at a time. It says
// what quitting means in the flow's quit mode and hands the user's answer to its owner; what the
// answer does is the install flow's. UI thread only.
#ifndef UI_DOWNLOADER_BOX_H_
#define UI_DOWNLOADER_BOX_H_

#include <functional>
#include <string>

#include "flow/install_flow_view.h"
#include "ui/message_box_window.h"
#include "ui/toolkit/window_impl_base.h"

class DownloaderBox : public toolkit::WindowImplBase {
 public:
  // `browserUrl`: the browser download the downloading mode offers. `onAnswer` runs once: with
  // kQuit ("退出", "确定"), kContinue ("继续下载", "取消") or kClose (its x or Esc), unless the box
  // was withdrawn.
  DownloaderBox(std::string browserUrl, std::function<void(Answer)> onAnswer);

  std::string GetWindowClassName() const override { return "DownloaderBox"; }
  std::string GetSkinFile() override { return "downloaderbox.xml"; }
  void InitWindow() override;

  // kDownloading offers the browser download and continuing the download; the other modes keep
  // the plain question.
  void applyMode(QuitMode mode);
  QuitMode mode() const { return mode_; }
  void setOwner(toolkit::CWindowWnd* owner) { owner_.reset(owner); }
  // Closes the box without an answer.
  void withdraw();

 protected:
  void OnFinalMessage() override;

 private:
  void answer(Answer answer);

  std::string browserUrl_;
  std::function<void(Answer)> onAnswer_;
  msg::OwnerRef owner_;
  QuitMode mode_ = QuitMode::kBeforeDownload;
};

// Closes (code 1) an open DownloaderBox without an answer, then creates, sets up and shows a new
// one over `owner` in `mode`.
void showQuitDialog(toolkit::CWindowWnd* owner,
                    QuitMode mode,
                    std::string browserUrl,
                    std::function<void(Answer)> onAnswer);
// The open one, or null.
DownloaderBox* openQuitDialog();

#endif  // UI_DOWNLOADER_BOX_H_
