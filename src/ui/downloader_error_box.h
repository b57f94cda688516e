// The download-error dialog ("DownloaderErrorBox", "downloaderErrorBox.xml"): retry, download
// with the browser, or leave. The main window makes and shows it; UI thread only.
#ifndef UI_DOWNLOADER_ERROR_BOX_H_
#define UI_DOWNLOADER_ERROR_BOX_H_

#include <functional>
#include <string>

#include "ui/toolkit/window_impl_base.h"

class QXDownloaderModel;

class DownloaderErrorBox : public toolkit::WindowImplBase {
 public:
  // `model` must outlive the box. `onResult` runs from the final message with whether the user
  // asked to try again ("重试"); false for every other end, including "关闭" (which also posts
  // the quit message).
  DownloaderErrorBox(QXDownloaderModel& model, std::function<void(bool retry)> onResult);

  std::string GetWindowClassName() const override { return "DownloaderErrorBox"; }
  std::string GetSkinFile() override { return "downloaderErrorBox.xml"; }
  void InitWindow() override;

 protected:
  void OnFinalMessage() override;

 private:
  QXDownloaderModel& model_;
  std::function<void(bool)> onResult_;
  bool retry_ = false;
};

#endif  // UI_DOWNLOADER_ERROR_BOX_H_
