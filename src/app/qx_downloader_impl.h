// QXDownloaderImpl: the application object. It lives on the entry point's stack for the whole
// run: the single-instance rule, the installer channel's receiving end, the version record and
// the first event (entrance), the operating-system checks and the hardware probe each time the
// front-end is shown, and the shutdown sequence (destructor).
//
// Threads: UI thread only; the hardware probe runs on a task of its own and posts its result.
//
// Ownership: the model and the front-end are only looked through and must outlive this object;
// it owns the channel.
#ifndef APP_QX_DOWNLOADER_IMPL_H_
#define APP_QX_DOWNLOADER_IMPL_H_

#include <functional>
#include <memory>
#include <string>

#include "app/installer_channel.h"
#include "app/qx_downloader_front_end.h"
#include "flow/exit_status.h"
#include "transfer/ui_task_owner.h"

class QXDownloaderModel;

class QXDownloaderImpl final : public InstallerChannelView {
 public:
  // The outside facts; empty members take the product's own.
  struct Peers {
    QXDownloaderModel& model;
    QXDownloaderFrontEnd& frontEnd;
    // The program's own folder, ending with '/' (default: utility::ufile::getModuleDir).
    std::string programFolder;
    // The instance name for the mutex and the channel (default: kInstanceName).
    std::string instanceName;
    // Whether the system is 64-bit (default: utility::usystem::is64BitOS).
    std::function<bool()> is64BitOS;
    // The product profile's edition code (default: ConfigImp::instance()).
    std::function<int()> editionCode;
    // Starts the hardware probe; `onResult` must run on the UI thread (default: probeHardware).
    std::function<void(std::function<void(bool, const std::string&, const std::string&)>)>
        probeHardware;
    // "start_download" with the "ext_field" (default: events::startDownload).
    std::function<void(const std::string&)> reportStartDownload;
    // Shutdown's last step, bounded by its argument in milliseconds (default:
    // KVReporter::instance().shutdown).
    std::function<void(unsigned)> shutdownReporter;
  };

  explicit QXDownloaderImpl(Peers peers);
  QXDownloaderImpl(const QXDownloaderImpl&) = delete;
  QXDownloaderImpl& operator=(const QXDownloaderImpl&) = delete;
  // The shutdown sequence.
  ~QXDownloaderImpl() override;

  // True when this process became the running installer and the UI loop must run; false when
  // another instance runs (it has been asked to come forward) or the installer channel could
  // not be made (a line on stderr says why; nothing was shown or started, since the offline
  // installer's result could not be followed). entranceExitStatus tells the two apart.
  bool entrance();
  // After entrance returned false: the process's exit status, kExitAlreadyRunning or
  // kExitChannelUnavailable (flow/exit_status.h).
  int entranceExitStatus() const { return entranceExitStatus_; }

  // True when another instance holds the instance name (and has just been asked to show
  // itself); false when this process now holds it, kept by the model until its clear().
  bool popupExistPwnd();

  // The run was ended by a signal: the shutdown sequence gives the reporter's last batch
  // kHurriedReporterMs instead of its usual bound.
  void hurryShutdown() { hurried_ = true; }
  static constexpr unsigned kHurriedReporterMs = 1000;

  // InstallerChannelView. showMainFrame shows (creating on first call) and raises the
  // front-end, then runs the operating-system checks and, when they pass, the hardware probe.
  void showMainFrame() override;
  void showInstallErrorBox(const InstallErrorBox& box) override;
  void markDamagedPackage() override;

 private:
  void startHardwareProbe();

  Peers peers_;
  std::unique_ptr<InstallerChannel> channel_;
  int entranceExitStatus_ = kExitAlreadyRunning;
  bool hurried_ = false;
  // Declared last: the probe's result is dropped once this object is gone.
  UiTaskOwner owner_;
};

#endif  // APP_QX_DOWNLOADER_IMPL_H_
