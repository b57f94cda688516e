// ConfigImp: the product profile. Everything that differs between emulator editions (names,
// folders, installer address, registry key, desktop launcher) and between regions (language
// file, web site, package file prefix) is looked up here from the edition code and the region.
//
// Edition codes and their type tokens (the first piece of the executable's name):
//   0 "korvane3", 1 "korvane4", 2 "korvane64", 3 "korvane9" (default), 4 "korvane5",
//   5 "korvane5(64)". A code outside 0..5 looks up like 0.
//
// Host names come from the settings ([hosts] release, [sites] <region>/intl); the launcher of
// edition 0 from [profile] shortcut_edition0 (none when empty). Paths use '/', folders end
// with '/'. All texts are UTF-8.
//
// Threads: the lookups may be called from any thread; the edition code is set on the UI thread
// (launch parameters, edition switch) and read atomically.
#ifndef MODEL_CONFIG_IMP_H_
#define MODEL_CONFIG_IMP_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class DeviceIdentity;

namespace utility {
class Settings;
}

class ConfigImp {
 public:
  // The edition codes. They key the downloading records on disk, so a code keeps its value.
  enum EditionCode : int {
    kEdition3 = 0,
    kEdition4 = 1,
    kEdition64 = 2,
    kEdition9 = 3,
    // The edition that runs without hardware virtualisation; one product with kEdition4.
    kEdition5 = 4,
    // Its 64-bit build; one product with kEdition64.
    kEdition5x64 = 5,
  };
  static constexpr int kDefaultEditionCode = kEdition9;
  static constexpr char kDefaultRegion[] = "cn";

  // The process-wide profile: region "cn", the process-wide settings. Created on first use,
  // never destroyed.
  static ConfigImp& instance();

  // A profile of `region` reading hosts from `settings`, which must outlive it.
  ConfigImp(std::string region, const utility::Settings& settings);
  ConfigImp(const ConfigImp&) = delete;
  ConfigImp& operator=(const ConfigImp&) = delete;
  ~ConfigImp();

  // The edition code of a type token, compared exactly (the caller lower-cases); nothing for
  // any other text.
  static std::optional<int> editionCodeForToken(std::string_view token);

  const std::string& region() const { return region_; }
  const utility::Settings& settings() const { return settings_; }
  int editionCode() const { return editionCode_.load(); }
  void setEditionCode(int code) { editionCode_.store(code); }

  std::string productName() const;
  static std::string productWord() { return "Korvane"; }
  // Relative folder below a drive root, e.g. "kvqcdrop/Korvane9/".
  std::string installSubfolder() const;
  // HTTPS address on the release host.
  std::string defaultInstallerUrl() const;
  // The web site of a region code, the international one for any other code.
  std::string siteUrl(const std::string& region) const;
  // Key path in the registry store, backslash-separated ("Software\kvqcdrop\Korvane9").
  std::string registryKey() const;
  // File name of the edition's desktop launcher; empty when the edition has none.
  std::string shortcutName() const;
  // Relative path of the downloader language file in the skin resources.
  std::string languageFile() const;
  // `folder` + separator when missing + "kvinst_" ("Korvane_" outside "cn") + `name` + ".exe".
  std::string packageFilePath(const std::string& folder, const std::string& name) const;

  // The downloading record of the current edition (see model/workflow_state_files.h).
  bool setDownloadingVersion(const std::string& value) const;
  std::string getDownloadingVersion() const;

  // The device id (see telemetry/device_identity.h): computed on the first call, then kept.
  // Never empty. Any thread (calls are serialised).
  std::string getPCIDNew();
  std::string getPCIDOld();

 private:
  DeviceIdentity& identity();

  bool isCn() const { return region_ == "cn"; }

  const std::string region_;
  const utility::Settings& settings_;
  std::atomic<int> editionCode_{kDefaultEditionCode};
  std::mutex identityMutex_;
  std::unique_ptr<DeviceIdentity> identity_;
};

#endif  // MODEL_CONFIG_IMP_H_
