// The download-error dialog ("DownloaderErrorBox", "downloaderErrorBox.xml"): retry, download
// with the browser, or leave. It hands the user's answer to its owner; what the answer does is
// the install flow's. UI thread only.
#ifndef UI_DOWNLOADER_ERROR_BOX_H_
#define UI_DOWNLOADER_ERROR_BOX_H_

#include <functional>
#include <string>

#include "flow/install_flow_view.h"
#include "ui/toolkit/window_impl_base.h"

class DownloaderErrorBox : public toolkit::WindowImplBase {
 public:
  // `browserUrl`: what "浏览器下载" opens (the dialog stays). `onAnswer` runs once from the final
  // message: kRetry ("重试"), kQuit ("关闭") or kClose (its x or Esc), unless it was withdrawn.
  DownloaderErrorBox(std::string browserUrl, std::function<void(Answer)> onAnswer);

  std::string GetWindowClassName() const override { return "DownloaderErrorBox"; }
  std::string GetSkinFile() override { return "downloaderErrorBox.xml"; }
  void InitWindow() override;
  // Closes the dialog without an answer.
  void withdraw();

 protected:
  void OnFinalMessage() override;

 private:
  std::string browserUrl_;
  std::function<void(Answer)> onAnswer_;
  Answer answer_ = Answer::kClose;
};

#endif  // UI_DOWNLOADER_ERROR_BOX_H_
