// QXDownloaderModel: the install-workflow model. This part holds the launch parameters (read
// once from the executable's own file name and the command line), the version record of the
// package this build installs, the install location, the persisted segment count and the
// quitting flag the segmented downloaders consult, and the downloader language table.
//
// Launch names: distributed copies are renamed and keep an extension ("korvane9_406.run",
// "korvane9_com.game.app_12345_678_1.run"); the name is cut at its last dot, because package
// names hold dots. Paths use '/', folders end with '/'; all texts are UTF-8.
//
// Threads: everything runs on the UI thread except the segment-count store and isQuitting,
// which the download threads call (the count and the flag are atomic; the install folder and
// version code they read are fixed before any download starts).
//
// Ownership: one process-wide object (instance(), never destroyed). Tests construct their own
// with their own profile and Environment; a model registered with the transfer layer (init)
// unregisters when destroyed.
#ifndef MODEL_QX_DOWNLOADER_MODEL_H_
#define MODEL_QX_DOWNLOADER_MODEL_H_

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "model/downloader_language.h"
#include "model/game_package_info.h"
#include "transfer/download_environment.h"

class ConfigImp;

class QXDownloaderModel final : public transfer::SegmentCountStore, public transfer::QuittingFlag {
 public:
  // workflowState values.
  enum WorkflowState {
    kIdle = 0,
    kDownloading = 1,
    kInstalling = 2,
    kInstalled = 3,
    kInstallFailed = 5,
    kFinished = 6,
  };

  // The outside facts init needs; an empty member takes the product's own behaviour.
  struct Environment {
    // Full path of the running executable (default: the target of /proc/self/exe).
    std::function<std::string()> modulePath;
    // The device id (default: the profile's getPCIDNew).
    std::function<std::string()> deviceId;
    // Starts event reporting with (openid, device id) (default: KVReporter::instance().init).
    std::function<void(const std::string&, const std::string&)> startReporter;
    // Hands the emulator version code to the reporter (default:
    // KVReporter::instance().setEmulatorVersion).
    std::function<void(const std::string&)> setReporterVersion;
  };

  // The process-wide model on ConfigImp::instance(), created on first use.
  static QXDownloaderModel& instance();

  // `config` must outlive the model.
  explicit QXDownloaderModel(ConfigImp& config, Environment environment = {});
  QXDownloaderModel(const QXDownloaderModel&) = delete;
  QXDownloaderModel& operator=(const QXDownloaderModel&) = delete;
  ~QXDownloaderModel() override;

  // Reads the launch parameters (own file name, then `commandLine`, which may be null), sets
  // the profile's edition code, computes the install location, registers this model as the
  // transfer layer's segment-count store and quitting flag, and starts the reporter. Once, on
  // the UI thread, before any download.
  void init(const char* commandLine);

  // Sets the version record of the package this build installs and hands its version code
  // to the reporter.
  void applyPackageVersion();

  // Fills the downloader language table from a language file's UTF-8 text.
  bool loadLanguage(const std::string& text);
  const DownloaderLanguage& downloaderLanguage() const { return language_; }

  // Launch fields.
  std::string getOpenid() const { return openid_; }
  std::string getOwnFileName() const { return ownFileName_; }
  const std::string& fileTag() const { return fileTag_; }
  const std::string& package() const { return package_; }
  const std::string& gameId() const { return gameId_; }
  const std::string& fileFlag() const { return fileFlag_; }
  const std::string& deviceId() const { return deviceId_; }
  std::vector<GamePackageInfo>& gamePackages() { return gamePackages_; }
  const std::vector<GamePackageInfo>& gamePackages() const { return gamePackages_; }

  // Version record.
  const std::string& versionedInstallerUrl() const { return versionedInstallerUrl_; }
  const std::string& installerUrl() const { return installerUrl_; }
  void setInstallerUrl(const std::string& url) { installerUrl_ = url; }
  std::string getVersionCode() const { return versionCode_; }
  std::string getVersion() const { return version_; }

  // Install location.
  std::string getInstallPath() const { return installPath_; }
  const std::string& defaultInstallPath() const { return defaultInstallPath_; }
  bool hasEmulatorData() const { return hasEmulatorData_; }
  bool bestDriveIsSsd() const { return bestDriveIsSsd_; }

  // Proposes the install folder, in order: the edition's downloading record (taken as is),
  // the registry value "InstallDir" of the edition's key (only when it holds "qxplayer.exe"),
  // the parent folder of the program the edition's desktop launcher starts, else the best
  // drive's root + the edition's sub-folder. Expects an empty install folder.
  void _calcInstallPath();
  // Stores the folder the user chose; returns (and keeps) whether it holds "vms/".
  bool setInstallPath(const std::string& folder);
  // Whether edition 9 is installed machine-wide: the folder of HKEY_LOCAL_MACHINE
  // "Software\kvqcdrop\korvane9" value "InstallDir" (stored in `folder` when the key opens)
  // holds "qxplayer.exe".
  bool hasInstallPlayer(std::string& folder) const;
  // Adopts a machine-wide installation: state kInstalled, its folder, alreadyInstalledCallback.
  void useInstalledPlayer();
  // After the edition changed: the location again, and the (empty) saved version record.
  void resetForEdition();

  int workflowState() const { return workflowState_.load(); }
  void setWorkflowState(int state) { workflowState_.store(state); }

  // Called on the UI thread when an installed emulator was adopted.
  std::function<void()> alreadyInstalledCallback;

  // transfer::SegmentCountStore over "th_count_<version code>.ini" in the install folder;
  // nothing is read or written while the version code or the install folder is empty.
  int getThreadCount() override;
  void setThreadCount(int count) override;

  // transfer::QuittingFlag; set once when shutdown begins.
  bool isQuitting() const override { return quitting_.load(); }
  void setQuitting() { quitting_.store(true); }

 private:
  void readFileName();
  void readCommandLine(const char* commandLine);

  ConfigImp& config_;
  Environment environment_;
  bool registered_ = false;

  std::string ownFileName_;
  std::string fileTag_;
  std::string package_;
  std::string gameId_;
  std::string fileFlag_;
  std::string openid_;
  std::string deviceId_;
  std::vector<GamePackageInfo> gamePackages_;

  std::string versionedInstallerUrl_;
  std::string installerUrl_;
  std::string versionCode_;
  std::string version_;
  // The record resetForEdition restores; nothing ever fills it.
  std::string savedVersionedInstallerUrl_;
  std::string savedInstallerUrl_;
  std::string savedVersionCode_;
  std::string savedVersion_;

  std::string installPath_;
  std::string defaultInstallPath_;
  bool hasEmulatorData_ = false;
  bool bestDriveIsSsd_ = false;
  std::atomic<int> workflowState_{kIdle};

  std::atomic<int> threadCount_{-1};
  std::atomic<bool> quitting_{false};

  DownloaderLanguage language_;
};

#endif  // MODEL_QX_DOWNLOADER_MODEL_H_
