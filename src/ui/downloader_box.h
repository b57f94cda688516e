// The quit confirmation ("DownloaderBox", "downloaderbox.xml"): at most one at a time. Quitting
// hides the installer, reports why the user left and posts the quit message; continuing brings
// the installer back. UI thread only.
#ifndef UI_DOWNLOADER_BOX_H_
#define UI_DOWNLOADER_BOX_H_

#include <functional>
#include <string>

#include "ui/message_box_window.h"
#include "ui/toolkit/window_impl_base.h"

class QXDownloaderModel;

class DownloaderBox : public toolkit::WindowImplBase {
 public:
  // `model` must outlive the box; `hideOwner` hides the owner and its shadow window.
  DownloaderBox(QXDownloaderModel& model, std::function<void()> hideOwner);

  std::string GetWindowClassName() const override { return "DownloaderBox"; }
  std::string GetSkinFile() override { return "downloaderbox.xml"; }
  void InitWindow() override;

  // Runs from the final message.
  void setResultCallback(std::function<void()> callback) { result_ = std::move(callback); }
  // The workflow state the dialog was opened in: 1 (downloading) offers the browser download
  // and continuing the download; other states keep the plain question.
  void applyMode(int mode);
  int mode() const { return mode_; }
  void setOwner(toolkit::CWindowWnd* owner) { owner_.reset(owner); }

 protected:
  void OnFinalMessage() override;

 private:
  void quit();
  void continueInstall();

  QXDownloaderModel& model_;
  std::function<void()> hideOwner_;
  std::function<void()> result_;
  msg::OwnerRef owner_;
  int mode_ = 0;
};

// Closes (code 1) an open DownloaderBox, then creates, sets up and shows a new one over `owner`.
// `hideOwner` hides the owner and its shadow window (the quit path calls it).
void showQuitDialog(toolkit::CWindowWnd* owner,
                    QXDownloaderModel& model,
                    int mode,
                    std::function<void()> hideOwner);
// The open one, or null.
DownloaderBox* openQuitDialog();

#endif  // UI_DOWNLOADER_BOX_H_
