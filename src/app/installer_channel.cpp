/*
 * Receives the installer channel's messages and turns each into calls on the model and the view.
 * The constructor fills any empty reporting function or help address with the process-wide
 * defaults, create opens the receiving end with this object as its handler, and onHandleWindowIPC
 * dispatches by message number. An error report runs telemetry, the model's failed state, the
 * error box, the damaged-package exit and package deletion, in that order.
 */
#include "app/installer_channel.h"

#include <utility>

#include "app/installer_channel_view.h"
#include "log/log.h"
#include "model/qx_downloader_model.h"
#include "system/settings.h"
#include "telemetry/event_catalogue.h"
#include "telemetry/kv_reporter.h"
#include "telemetry/log_upload.h"

namespace {

// The log keeps the application object's name for these lines, whichever class handles them.
constexpr char kHandlerLogName[] = "QXDownloaderImpl::onHandleWindowIPC";

constexpr char kInstallErrorTitle[] = "安装错误";
constexpr char kInstallErrorText[] = "安装失败，请点击“查看帮助”按顺序处理";
constexpr char kViewHelpKey[] = "view_help";

}  // namespace

InstallerChannel::InstallerChannel(Peers peers) : peers_(std::move(peers)) {
  // Filling the defaults here means the handlers never call an empty std::function.
  if (!peers_.reportInstallFail) {
    peers_.reportInstallFail = [](const std::string& reason) {
      telemetry::reportInstallFail(reason, true);
    };
  }
  if (!peers_.reportAndFlush) {
    peers_.reportAndFlush = [](const std::string& eventKey) {
      KVReporter::instance().report(eventKey);
      KVReporter::instance().flush();
    };
  }
  // Read once, at construction, and only when the caller gave no address.
  if (peers_.helpUrl.empty())
    peers_.helpUrl = utility::Settings::instance().getString("links", "help");
}

InstallerChannel::~InstallerChannel() = default;

bool InstallerChannel::create(const std::string& className, GMainContext* context) {
  return ipc_.create(className, this, context);
}

int InstallerChannel::onHandleWindowIPC(unsigned message, uint64_t wParam, int64_t) {
  KV_LOG_AS(kHandlerLogName, "onHandleWindowIPC, msg = %d", static_cast<int>(message));
  // The installer posts a C int; only its low 32 bits carry it.
  const int value = static_cast<int>(static_cast<uint32_t>(wParam));
  switch (message) {
    case IPC_SHOW_WINDOW:
      peers_.view.showMainFrame();
      break;
    case IPC_INSTALL_ERROR:
      onInstallError(value);
      break;
    case IPC_INSTALL_SUCCESS:
      onInstallSuccess();
      break;
    case IPC_INSTALL_PROGRESS:
      // The window does not show the installer's own percentage.
      KV_LOG_AS(kHandlerLogName, "install progress: %d", value);
      break;
    default:
      break;
  }
  // Every message, known or not, returns 0; unknown numbers are ignored.
  return 0;
}

void InstallerChannel::onInstallError(int code) {
  KV_LOG_AS(kHandlerLogName, "install error %d", code);
  KV_LOG_AS(kHandlerLogName, "player install error! %d", code);
  // Code 5, for example, is reported as "errorcode_5".
  peers_.reportInstallFail("errorcode_" + std::to_string(code));
  peers_.model.setWorkflowState(QXDownloaderModel::kInstallFailed);
  peers_.view.showInstallErrorBox(
      InstallErrorBox{kInstallErrorTitle, kInstallErrorText, kViewHelpKey, peers_.helpUrl, code});
  peers_.view.markDamagedPackage();
  // The package that failed to install is not offered again: clear() deletes it at exit.
  peers_.model.setDeletePackageByExist();
}

void InstallerChannel::onInstallSuccess() {
  KV_LOG_AS(kHandlerLogName, "install sucess");
  peers_.model.onInstallerSucceeded();
  peers_.reportAndFlush(events::kCompleteInstall);
}
