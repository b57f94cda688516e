#include "app/qx_downloader_impl.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/console_text.h"
#include "log/log.h"
#include "model/config_imp.h"
#include "model/qx_downloader_model.h"
#include "system/named_mutex.h"
#include "system/os_version.h"
#include "system/runtime_folder.h"
#include "system/text_translator.h"
#include "system/ufile.h"
#include "system/window_ipc.h"
#include "telemetry/event_catalogue.h"
#include "telemetry/kv_reporter.h"
#include "transfer/function_runable.h"
#include "transfer/hardware_probe.h"

namespace {

// Editions that have no 32-bit build: 64-bit edition 5 and edition 9.
bool editionNeeds64Bit(int editionCode) {
  return editionCode == ConfigImp::kEdition5x64 || editionCode == ConfigImp::kEdition9;
}

}  // namespace

QXDownloaderImpl::QXDownloaderImpl(Peers peers) : peers_(std::move(peers)) {
  if (peers_.programFolder.empty())
    peers_.programFolder = utility::ufile::getModuleDir();
  if (peers_.instanceName.empty())
    peers_.instanceName = kInstanceName;
  if (!peers_.is64BitOS)
    peers_.is64BitOS = [] { return utility::usystem::is64BitOS(); };
  if (!peers_.editionCode)
    peers_.editionCode = [] { return ConfigImp::instance().editionCode(); };
  if (!peers_.probeHardware) {
    peers_.probeHardware =
        [this](std::function<void(bool, const std::string&, const std::string&)> onResult) {
          probeHardware(0, owner_.token(),
                        [onResult = std::move(onResult)](const HardwareProbeResult& result) {
                          onResult(result.vtEnabled, result.boardName, result.boardMaker);
                        });
        };
  }
  if (!peers_.reportStartDownload)
    peers_.reportStartDownload = [](const std::string& ext) { events::startDownload(ext); };
  if (!peers_.shutdownReporter)
    peers_.shutdownReporter = [](unsigned boundMs) { KVReporter::instance().shutdown(boundMs); };
}

QXDownloaderImpl::~QXDownloaderImpl() {
  owner_.cancel();
  if (peers_.frontEnd.hasMainFrame())
    peers_.frontEnd.hideForShutdown();
  peers_.model.clear();
  // Nothing may reach the front-end through the channel once the run is over.
  channel_.reset();
  peers_.shutdownReporter(hurried_ ? kHurriedReporterMs : KVReporter::kShutdownBoundMs);
}

bool QXDownloaderImpl::entrance() {
  if (popupExistPwnd()) {
    KV_LOG("It's exist");
    return false;
  }
  KV_LOG("player path is %s", peers_.programFolder.c_str());

  // Made before anything is shown or started: without the channel an installer error would
  // pass for success (or another process could receive the installer's reports), so the run
  // does not begin at all.
  channel_ =
      std::make_unique<InstallerChannel>(InstallerChannel::Peers{peers_.model, *this, {}, {}, {}});
  if (!channel_->create(peers_.instanceName)) {
    KV_LOG("installer channel not created");
    channel_.reset();
    // A refused runtime folder is named with the system layer's reason.
    utility::UserText reason;
    const std::string folder = utility::usystem::privateRuntimeFolder(reason);
    if (folder.empty())
      KV_LOG("%s", reason.english.c_str());
    else
      reason.shown = console_text::format(_("in %s; see downloader.log"), folder.c_str());
    std::fprintf(stderr,
                 _("The installer channel could not be made (%s); the installer stops without "
                   "installing anything.\n"),
                 reason.shown.c_str());
    std::fflush(stderr);
    entranceExitStatus_ = kExitChannelUnavailable;
    return false;
  }

  showMainFrame();
  peers_.model.applyPackageVersion();
  peers_.reportStartDownload(peers_.model.getOwnFileName());
  return true;
}

bool QXDownloaderImpl::popupExistPwnd() {
  std::unique_ptr<utility::usystem::NamedMutex> mutex =
      utility::usystem::createNamedMutex(peers_.instanceName, false, false);
  if (!mutex || mutex->ownsName()) {
    // A name that could not be made at all does not stop this run.
    peers_.model.setInstanceMutex(std::move(mutex));
    KV_LOG("CCmdLine::popupExistPwnd not exist");
    return false;
  }
  mutex.reset();
  utility::WindowIPC peer;
  if (peer.open(peers_.instanceName))
    peer.postMessage(IPC_SHOW_WINDOW, 0, 0);
  KV_LOG("QXDownloaderModel::popupExistPwnd exist");
  return true;
}

void QXDownloaderImpl::showMainFrame() {
  KV_LOG("player, create main window...");
  peers_.frontEnd.showMainFrame();

  // Systems older than Vista do not exist here; the 32-bit rule does.
  if (!peers_.is64BitOS()) {
    KV_LOG("32 system!!!");
    if (editionNeeds64Bit(peers_.editionCode())) {
      peers_.frontEnd.show32BitNotice();
      return;
    }
  }
  startHardwareProbe();
}

void QXDownloaderImpl::showInstallErrorBox(const InstallErrorBox& box) {
  peers_.frontEnd.showInstallErrorBox(box);
}

void QXDownloaderImpl::markDamagedPackage() {
  peers_.frontEnd.markDamagedPackage();
}

void QXDownloaderImpl::startHardwareProbe() {
  QXDownloaderFrontEnd* frontEnd = &peers_.frontEnd;
  peers_.probeHardware([frontEnd](bool vtOn, const std::string& product, const std::string& maker) {
    frontEnd->onVTStatus(vtOn, product, maker);
  });
}
