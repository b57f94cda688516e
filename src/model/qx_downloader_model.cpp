/*
 * Implements the model's start-up and bookkeeping: init reads the launch parameters from the
 * executable's file name and the command line, proposes an install folder and starts the reporter,
 * all through Environment hooks that the constructor fills with defaults. _calcInstallPath picks
 * the folder from the downloading record, the registry, the desktop shortcut or the best drive,
 * and setInstallPath and useInstalledPlayer can replace it later. The segment count is cached in
 * threadCount_ and persisted in a per-version ini file under the install folder. clear stops the
 * workers once, then deletes a package marked for deletion and reports a quit during download.
 */
#include "model/qx_downloader_model.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include <gio/gio.h>

#include "log/log.h"
#include "model/config_imp.h"
#include "model/emulator_files.h"
#include "model/split_string.h"
#include "model/workflow_state_files.h"
#include "system/disk.h"
#include "system/named_mutex.h"
#include "system/profile.h"
#include "system/reg_key.h"
#include "system/settings.h"
#include "system/shortcut.h"
#include "system/ufile.h"
#include "telemetry/event_catalogue.h"
#include "telemetry/kv_reporter.h"
#include "telemetry/log_upload.h"
#include "transfer/function_runable.h"

namespace {

// Appends '/' only to a non-empty folder that lacks one, so an empty folder stays empty instead of
// becoming the root.
std::string withTrailingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

constexpr char kVersionedInstallerPath[] = "/download/tenwhirl9/kvinst_9.5.17_qcdrop.exe";
constexpr char kVersionCode[] = "0900051700";
constexpr char kVersion[] = "9.5.17.0";
constexpr char kMachinePlayerKey[] = "Software\\kvqcdrop\\korvane9";
// The user's recorded install folder may be longer than the registry's usual 1,024 bytes.
constexpr std::size_t kInstallDirReadBytes = 2048;
// Edition 9 installs channel-less copies under this openid.
constexpr char kDefaultOpenid[] = "999";
// Upper bound of a persisted segment count; getThreadCount rejects values outside 1..8.
constexpr int kMaxSegmentCount = 8;
// Shutdown's bound for each worker thread.
constexpr unsigned kWorkerStopMs = 1000;
// The steps of init share its log name.
constexpr char kInitLogName[] = "QXDownloaderModel::init";

// readlink does not NUL-terminate, so the buffer is trimmed to the returned length; a failed or
// empty link gives an empty string, for which ownFileNameOf also returns empty.
std::string procSelfExe() {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0)
    return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

// Characters, not bytes: the length rules count what the user sees.
std::size_t utf8Length(const std::string& text) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx); for example "é1" has three
  // bytes and length 2.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool isDigits(const std::string& text) {
  // Empty text counts as digits; each caller adds its own length or emptiness check.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Leading decimal number as a C runtime atoi reads it; 0 for none.
long long leadingNumber(const std::string& text) {
  // For example "4x" gives 4, "abc" gives 0 and " 7" gives 7, since strtoll skips leading
  // whitespace.
  return std::strtoll(text.c_str(), nullptr, 10);
}

// The file name without folder and extension; empty when the path has no folder part.
std::string ownFileNameOf(const std::string& path) {
  // Falls back to '\\' only when the path has no '/'; a bare name without any separator yields
  // empty.
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    slash = path.rfind('\\');
  if (slash == std::string::npos)
    return {};
  std::string name = path.substr(slash + 1);
  // Cuts at the last dot, so "korvane9_com.game.app_12345_678_1.run" keeps its package dots and
  // loses only ".run".
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    name.resize(dot);
  return name;
}

bool desktopReportsNetwork() {
  // The default monitor belongs to GIO and lives for the process.
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  return monitor != nullptr && g_network_monitor_get_network_available(monitor);
}

const std::string& valueOf(const std::map<std::string, std::string>& map, const char* key) {
  // A missing key returns this function-static string, so callers get a reference either way; a
  // found value's reference lives only as long as the map.
  static const std::string kEmpty;
  const auto found = map.find(key);
  return found == map.end() ? kEmpty : found->second;
}

}  // namespace

QXDownloaderModel& QXDownloaderModel::instance() {
  // Never destroyed: worker threads may still look at it while the process ends.
  static QXDownloaderModel* const model = new QXDownloaderModel(ConfigImp::instance());
  return *model;
}

// Each empty Environment hook gets the product default here, so later code calls every hook
// without checking it; the deviceId default reads config_ at call time, not at construction.
QXDownloaderModel::QXDownloaderModel(ConfigImp& config, Environment environment)
    : config_(config), environment_(std::move(environment)) {
  if (!environment_.modulePath)
    environment_.modulePath = procSelfExe;
  if (!environment_.deviceId)
    environment_.deviceId = [this] { return config_.getPCIDNew(); };
  if (!environment_.startReporter) {
    environment_.startReporter = [](const std::string& openid, const std::string& deviceId) {
      KVReporter::instance().init(openid, deviceId);
    };
  }
  if (!environment_.setReporterVersion) {
    environment_.setReporterVersion = [](const std::string& version) {
      KVReporter::instance().setEmulatorVersion(version);
    };
  }
  if (!environment_.isOnline)
    environment_.isOnline = desktopReportsNetwork;
  if (!environment_.reportDownloadFail) {
    environment_.reportDownloadFail = [](const std::string& reason) {
      telemetry::reportDownloadFail(reason);
    };
  }
  if (!environment_.reportInstallFail) {
    environment_.reportInstallFail = [](const std::string& reason, bool asynchronous) {
      telemetry::reportInstallFail(reason, asynchronous);
    };
  }
  if (!environment_.reportExit)
    environment_.reportExit = [](const std::string& reason) { telemetry::reportExit(reason); };
}

QXDownloaderModel::~QXDownloaderModel() {
  // Nothing queued may reach a model that is gone; the worker threads are waited for by their
  // own destructors.
  modelOwner_.cancel();
}

void QXDownloaderModel::setQuitting() {
  quitting_->store(true);
  // downloadCancel_ is read under attemptMutex_, the mutex that guards it; a null cancellation,
  // when no run has started, is skipped.
  std::lock_guard<std::mutex> lock(attemptMutex_);
  if (downloadCancel_)
    downloadCancel_->cancel();
}

void QXDownloaderModel::postToUi(std::function<void()> task) {
  // Tasks go through the owner, so any still queued are dropped once clear or the destructor
  // cancels it.
  modelOwner_.post(makeFunctionRunable(std::move(task)));
}

void QXDownloaderModel::setInstanceMutex(std::unique_ptr<utility::usystem::NamedMutex> mutex) {
  instanceMutex_ = std::move(mutex);
}

void QXDownloaderModel::clear() {
  // Only the first call stops the workers; later calls still delete a marked package if it exists,
  // and the exit report fires at most once.
  if (!cleared_) {
    cleared_ = true;
    setQuitting();
    defaultUrlTimer_.stop();
    instanceMutex_.reset();
    // Quitting is already set and the download cancelled, so each bounded stop can end early; the
    // owner is cancelled afterwards, dropping tasks the threads posted while stopping.
    installThread_.stop(kWorkerStopMs);
    downloadThread_.stop(kWorkerStopMs);
    modelOwner_.cancel();
  }

  if (deletePackage_.load()) {
    // The path is built from the install folder and version code, which are still set at this
    // point.
    const std::string package = packageFilePath();
    KV_LOG("need delete file:%s", package.c_str());
    if (utility::ufile::fileExists(package)) {
      KV_LOG("delete file");
      utility::ufile::removeFile(package);
      KV_LOG("delete file end");
    }
  }
  KV_LOG("clear end");

  // exchange clears the flag, so repeated calls report the exit only once; reportExit blocks on
  // the log upload.
  if (quitWhileDownloading_.exchange(false))
    environment_.reportExit(events::kReasonDownloading);
}

void QXDownloaderModel::init(const char* commandLine) {
  // Runs first because it may set openid_, package_ and the edition code, which the default
  // openid, the registry key and the install folder below depend on.
  readFileName();
  if (openid_.empty() && config_.editionCode() == ConfigImp::kEdition9)
    openid_ = kDefaultOpenid;
  KV_LOG("openid is %s, package is %s", openid_.c_str(), package_.c_str());

  {
    // Opening with create semantics leaves the edition's key in place for the emulator.
    utility::RegKey key;
    if (key.RegCreate(utility::HKEY_CURRENT_USER, config_.registryKey()) ==
        utility::ERROR_SUCCESS) {
      std::string version;
      key.RegRead("Version", version);
    }
  }
  // Computed after the edition code is known, because the registry key, shortcut name and
  // subfolder all come from the edition.
  _calcInstallPath();

  // Command-line pairs only add a game package entry; they change neither the openid nor the
  // install folder.
  if (commandLine != nullptr)
    readCommandLine(commandLine);

  deviceId_ = environment_.deviceId();

  // The name's second piece is the channel the copy was handed out under; it wins over the
  // openid found by position.
  const std::vector<std::string> pieces = splitString(ownFileName_, "_");
  // For example "korvane9_406" gives fileTag "korvane9" and openid "406"; an empty second piece
  // keeps the earlier openid, and a name without '_' becomes the whole fileTag.
  if (pieces.size() >= 2) {
    fileTag_ = pieces[0];
    if (!pieces[1].empty())
      openid_ = pieces[1];
  } else {
    fileTag_ = ownFileName_;
  }

  environment_.startReporter(openid_, deviceId_);
}

void QXDownloaderModel::readFileName() {
  ownFileName_ = ownFileNameOf(environment_.modulePath());
  KV_LOG_AS(kInitLogName, "QXDownloaderModel::exe filename= %s", ownFileName_.c_str());

  // For "korvane9_com.game.app_12345_678_1" there are five pieces, so openid is "12345", gameId is
  // "678" and flag stays empty, since the flag needs six pieces.
  const std::vector<std::string> pieces = splitString(ownFileName_, "_");
  if (pieces.size() < 4)
    return;
  const std::string& type = pieces[0];
  const std::string& package = pieces[1];
  const std::string& openid = pieces[2];
  const std::string gameId = pieces.size() >= 5 ? pieces[3] : std::string();
  const std::string flag = pieces.size() >= 6 ? pieces[4] : std::string();
  KV_LOG_AS(kInitLogName, "type: %s, package:%s, openID:%s gameID %s", type.c_str(),
            package.c_str(), openid.c_str(), gameId.c_str());
  // Each field is taken only when it passes its check (openid of three or more digits, package
  // over three characters, an all-digit game id, flag "1" or "2"); otherwise the earlier value
  // stays.
  if (utf8Length(openid) > 2 && isDigits(openid))
    openid_ = openid;
  if (utf8Length(package) > 3)
    package_ = package;
  if (!gameId.empty() && isDigits(gameId))
    gameId_ = gameId;
  if (flag == "1" || flag == "2")
    fileFlag_ = flag;
  // The edition is looked up by the lower-cased first piece; an unknown token leaves the profile's
  // edition unchanged.
  if (const std::optional<int> code = ConfigImp::editionCodeForToken(asciiLower(type)))
    config_.setEditionCode(*code);
}

void QXDownloaderModel::readCommandLine(const char* commandLine) {
  const std::map<std::string, std::string> values = splitLaunchPairs(commandLine);
  if (values.empty())
    return;
  const std::string& name = valueOf(values, "name");
  const std::string& package = valueOf(values, "package");
  const std::string& url = valueOf(values, "apkurl");
  // An entry is added only when apkurl is present; name and package may be empty.
  if (!url.empty()) {
    GamePackageInfo entry;
    entry.downloadUrl = url;
    entry.appName = name;
    entry.packageName = package;
    gamePackages_.push_back(std::move(entry));
  }
  KV_LOG_AS(kInitLogName, "cmdline is %s, %s, %s", name.c_str(), package.c_str(), url.c_str());
}

void QXDownloaderModel::applyPackageVersion() {
  // The versioned address is the settings' [hosts] download value plus the fixed path;
  // installerUrl_ starts equal to it and can later be replaced through setInstallerUrl.
  versionedInstallerUrl_ =
      config_.settings().getString("hosts", "download") + kVersionedInstallerPath;
  installerUrl_ = versionedInstallerUrl_;
  versionCode_ = kVersionCode;
  version_ = kVersion;
  environment_.setReporterVersion(versionCode_);
}

bool QXDownloaderModel::loadLanguage(const std::string& text) {
  return language_.loadLanguage(text);
}

void QXDownloaderModel::_calcInstallPath() {
  using workflow_state_files::joinPath;
  // The flag describes the folder proposed now, not one proposed for another edition.
  hasEmulatorData_ = false;

  std::string folder;
  // An install folder already set skips the downloading record, so the record counts only on the
  // first computation or after resetForEdition clears the folder.
  if (installPath_.empty())
    folder = config_.getDownloadingVersion();
  // An unfinished download's folder is proposed as is: it need not hold the emulator yet.
  const bool fromRecord = !folder.empty();
  if (folder.empty()) {
    utility::RegKey key;
    if (key.RegCreate(utility::HKEY_CURRENT_USER, config_.registryKey()) ==
        utility::ERROR_SUCCESS) {
      key.RegRead("InstallDir", folder, kInstallDirReadBytes);
    }
  }
  KV_LOG("read from reg: path is %s", folder.c_str());

  // A registry folder without the player is dropped so the shortcut and drive fallbacks get their
  // turn; a record folder is exempt from this test.
  if (!fromRecord && !folder.empty() &&
      !utility::ufile::fileExists(joinPath(folder, emulator_files::kPlayerFile))) {
    KV_LOG("%s is not exist player", folder.c_str());
    folder.clear();
  }

  if (folder.empty()) {
    const std::string desktop = helper::disk::desktopFolder();
    if (!desktop.empty()) {
      const std::string name = config_.shortcutName();
      std::string target;
      // The shortcut counts only when it resolves to a non-empty target that exists; its parent
      // folder becomes the proposal.
      if (!name.empty() &&
          utility::usystem::resolveShortcutFromFile(joinPath(desktop, name), target) ==
              utility::usystem::kShortcutResolved &&
          !target.empty() && utility::ufile::fileExists(target)) {
        folder = utility::ufile::getParentDir(target);
      }
      KV_LOG("read player path from shortcut %s", folder.c_str());
    }
  }

  bool ssd = false;
  existingInstallPath_.clear();
  if (!folder.empty()) {
    hasEmulatorData_ = utility::ufile::fileExists(joinPath(folder, "vms/"));
    // The registry and the launcher only name a folder that holds the emulator; a downloading
    // record names one only when the emulator's data is there too.
    if (!fromRecord || hasEmulatorData_)
      existingInstallPath_ = folder;
    // With a found folder the default path is the bare best drive, without the edition subfolder.
    defaultInstallPath_ = helper::disk::bestInstallDrive(ssd);
  } else {
    folder = helper::disk::bestInstallDrive(ssd) + config_.installSubfolder();
    defaultInstallPath_ = folder;
    KV_LOG("get install path from MaxFreeSpace: %s", folder.c_str());
  }
  // Both branches call bestInstallDrive, so ssd always holds its answer here.
  bestDriveIsSsd_ = ssd;
  // Only installPath_ gets the trailing '/'; existingInstallPath_ and defaultInstallPath_ keep the
  // form they were found in.
  installPath_ = withTrailingSlash(folder);
}

bool QXDownloaderModel::setInstallPath(const std::string& folder) {
  // Stored as given, without a trailing '/' added; existingInstallPath_ is left as it was.
  installPath_ = folder;
  hasEmulatorData_ = utility::ufile::fileExists(workflow_state_files::joinPath(folder, "vms/"));
  return hasEmulatorData_;
}

bool QXDownloaderModel::hasInstallPlayer(std::string& folder) const {
  utility::RegKey key;
  // Opens read-only in the 64-bit registry view; when the key does not open, folder is left
  // untouched.
  if (key.RegRegOpen(utility::HKEY_LOCAL_MACHINE, kMachinePlayerKey,
                     utility::KEY_READ | utility::KEY_WOW64_64KEY) != utility::ERROR_SUCCESS) {
    KV_LOG("did not find player");
    return false;
  }
  std::string value;
  key.RegRead("InstallDir", value);
  KV_LOG("player path is %s", value.c_str());
  // folder receives the value even when the player check below fails, so the caller sees the
  // rejected folder.
  folder = value;
  // An empty value names no folder; it must not turn into a relative or root path.
  if (value.empty() || !utility::ufile::fileExists(
                           workflow_state_files::joinPath(value, emulator_files::kPlayerFile))) {
    KV_LOG("player file not exist");
    return false;
  }
  return true;
}

void QXDownloaderModel::useInstalledPlayer() {
  std::string folder;
  if (!hasInstallPlayer(folder))
    return;
  workflowState_.store(kInstalled);
  // Folders end with '/': a registry value without one would glue file names to its last name.
  installPath_ = withTrailingSlash(folder);
  if (observer_)
    observer_->onAlreadyInstalled();
}

void QXDownloaderModel::resetForEdition() {
  // Clearing the folder first makes _calcInstallPath consult the new edition's downloading record
  // again.
  installPath_.clear();
  _calcInstallPath();
  versionedInstallerUrl_ = savedVersionedInstallerUrl_;
  installerUrl_ = savedInstallerUrl_;
  versionCode_ = savedVersionCode_;
  version_ = savedVersion_;
  environment_.setReporterVersion(versionCode_);
}

int QXDownloaderModel::getThreadCount() {
  // Without a folder the file would land in the working or root folder.
  if (threadCount_.load() != -1 || versionCode_.empty() || installPath_.empty())
    return threadCount_.load();
  const std::string file = workflow_state_files::segmentCountFile(installPath_, versionCode_);
  if (!utility::ufile::fileExists(file))
    return threadCount_.load();
  const std::string text =
      utility::profile::readString(file, workflow_state_files::kSegmentCountSection,
                                   workflow_state_files::kSegmentCountKey, "", 1024);
  if (!text.empty()) {
    // For example "4" stores 4, while "0", "9" or "x" (read as 0) log an error and store -1.
    long long count = leadingNumber(text);
    if (count < 1 || count > kMaxSegmentCount) {
      KV_LOG("error buffer %s", text.c_str());
      count = -1;
    }
    threadCount_.store(static_cast<int>(count));
  }
  KV_LOG("read thread count from cache : %d", threadCount_.load());
  return threadCount_.load();
}

void QXDownloaderModel::setThreadCount(int count) {
  // The cache is updated even when nothing can be written; without a version code or folder the
  // count lives only in memory.
  threadCount_.store(count);
  if (versionCode_.empty() || installPath_.empty())
    return;
  // Writes the count as decimal text without checking it against 1..8; a later read from the file
  // rejects out-of-range values.
  utility::profile::writeString(workflow_state_files::segmentCountFile(installPath_, versionCode_),
                                workflow_state_files::kSegmentCountSection,
                                workflow_state_files::kSegmentCountKey, std::to_string(count));
}
