// InstallerChannel: the receiving end of the installer progress channel and what its messages
// do. The emulator's offline installer (started with "-downloader") posts its progress and
// result here; a second copy of this program posts IPC_SHOW_WINDOW to bring the running one
// forward. The application object owns one for the whole run.
//
// Threads: create, the destructor and every message handler run on the UI thread (the thread
// of the context the channel is attached to).
//
// Ownership: the model and the view are only looked through and must outlive the channel.
#ifndef APP_INSTALLER_CHANNEL_H_
#define APP_INSTALLER_CHANNEL_H_

#include <glib.h>

#include <cstdint>
#include <functional>
#include <string>

#include "system/window_ipc.h"

class InstallerChannelView;
class QXDownloaderModel;

// The single-instance mutex name and the channel's class name.
inline constexpr char kInstanceName[] = "{2266E930-7040-4A6B-B7C8-E44663785cdd}";

// Channel message numbers; wParam as described, lParam unused.
enum InstallerChannelMessage : unsigned {
  IPC_SHOW_WINDOW = 11123,       // wParam 0
  IPC_INSTALL_ERROR = 11124,     // wParam: the installer's error code
  IPC_INSTALL_SUCCESS = 11125,   // wParam 0
  IPC_INSTALL_PROGRESS = 11126,  // wParam: percentage
};

class InstallerChannel final : public utility::IWindowIPCHandle {
 public:
  // What the handler reaches; empty functions and an empty help address take the product's own.
  struct Peers {
    QXDownloaderModel& model;
    InstallerChannelView& view;
    // Log upload, then "downloader_install_fail" with the reason; must return at once
    // (default: telemetry::reportInstallFail, asynchronous).
    std::function<void(const std::string& reason)> reportInstallFail;
    // Reports an event without properties and flushes the reporter (default: the process-wide
    // KVReporter).
    std::function<void(const std::string& eventKey)> reportAndFlush;
    // The installation-error help article (default: settings [links] help).
    std::string helpUrl;
  };

  explicit InstallerChannel(Peers peers);
  InstallerChannel(const InstallerChannel&) = delete;
  InstallerChannel& operator=(const InstallerChannel&) = delete;
  ~InstallerChannel() override;

  // Opens the receiving end under `className` on `context` (null: the UI thread's default).
  // False when another process of this user already receives under that name, or the channel
  // could not be made; the installer's reports then have nowhere to go.
  bool create(const std::string& className = kInstanceName, GMainContext* context = nullptr);

  int onHandleWindowIPC(unsigned message, uint64_t wParam, int64_t lParam) override;

 private:
  void onInstallError(int code);
  void onInstallSuccess();

  Peers peers_;
  utility::WindowIPC ipc_;
};

#endif  // APP_INSTALLER_CHANNEL_H_
