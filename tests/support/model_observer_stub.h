// A model observer whose reports go to std::function members (an empty one drops its report),
// and which passes every report on to `next` when one is set: tests listen to one report and
// leave the rest to whatever drives the run.
#ifndef TESTS_SUPPORT_MODEL_OBSERVER_STUB_H_
#define TESTS_SUPPORT_MODEL_OBSERVER_STUB_H_

#include <functional>

#include "model/qx_downloader_model.h"

namespace testing_support {

class ModelObserverStub final : public QXDownloaderModelObserver {
 public:
  using InstallerFailure = QXDownloaderModelObserver::InstallerFailure;

  std::function<void(int, int, int)> progress;
  std::function<void()> downloaded;
  std::function<void()> downloadFailed;
  std::function<void()> installFinished;
  std::function<void(bool)> emulatorRunning;
  std::function<void()> networkFailed;
  std::function<void(InstallerFailure)> installFailed;
  std::function<void()> alreadyInstalled;
  std::function<void()> gamePackageResult;
  QXDownloaderModelObserver* next = nullptr;

  void onDownloadProgress(int percent, int received, int total) override {
    if (progress)
      progress(percent, received, total);
    if (next)
      next->onDownloadProgress(percent, received, total);
  }
  void onDownloaded() override { call(downloaded, &QXDownloaderModelObserver::onDownloaded); }
  void onDownloadFailed() override {
    call(downloadFailed, &QXDownloaderModelObserver::onDownloadFailed);
  }
  void onInstallFinished() override {
    call(installFinished, &QXDownloaderModelObserver::onInstallFinished);
  }
  void onEmulatorRunning(bool running) override {
    if (emulatorRunning)
      emulatorRunning(running);
    if (next)
      next->onEmulatorRunning(running);
  }
  void onNetworkFailed() override {
    call(networkFailed, &QXDownloaderModelObserver::onNetworkFailed);
  }
  void onInstallFailed(InstallerFailure failure) override {
    if (installFailed)
      installFailed(failure);
    if (next)
      next->onInstallFailed(failure);
  }
  void onAlreadyInstalled() override {
    call(alreadyInstalled, &QXDownloaderModelObserver::onAlreadyInstalled);
  }
  void onGamePackageResult() override {
    call(gamePackageResult, &QXDownloaderModelObserver::onGamePackageResult);
  }

 private:
  void call(const std::function<void()>& own, void (QXDownloaderModelObserver::*forward)()) {
    if (own)
      own();
    if (next)
      (next->*forward)();
  }
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_MODEL_OBSERVER_STUB_H_
