/*
 * Looks up the product values that differ by edition and by region. Names, folders, the registry
 * key, the launcher and the installer path come from a fixed table indexed by the edition code;
 * hosts and a missing launcher come from the settings. Outside region "cn", the product name and
 * install folder are built by a switch instead of the table. The edition code is loaded atomically
 * on each call, so a switch between calls changes later results. The device identity is created on
 * first use under a mutex and then kept.
 */
#include "model/config_imp.h"

#include <array>

#include "model/workflow_state_files.h"
#include "system/settings.h"
#include "telemetry/device_identity.h"

namespace {

// One row per edition code; every field points at a static literal.
struct Edition {
  const char* token;
  const char* productName;
  const char* installSubfolder;
  const char* registryKey;
  // Desktop launchers are freedesktop ".desktop" files; null: the edition has none built in.
  const char* shortcutName;
  const char* installerPath;
};

// Region "cn", indexed by edition code. kEdition4 and kEdition5, and kEdition64 and
// kEdition5x64, are one product under two installers.
const std::array<Edition, ConfigImp::kEdition5x64 + 1> kEditions{{
    {"korvane3", "Korvane3", "tenwhirl/Korvane3/", "Software\\Orlent2\\qxplayer", nullptr,
     "/download/release/kvinst3.0.exe"},
    {"korvane4", "Korvane4", "tenwhirl/Korvane4/", "Software\\tenwhirl\\Korvane",
     "Korvane模拟器.desktop", "/download/release/kvinst4.0.exe"},
    {"korvane64", "Korvane64", "tenwhirl/Korvane64/", "Software\\tenwhirl\\Korvane64",
     "Korvane模拟器64.desktop", "/download/release/kvinst64.exe"},
    {"korvane9", "Korvane9", "kvqcdrop/Korvane9/", "Software\\kvqcdrop\\Korvane9",
     "Korvane模拟器9.desktop", "/download/release/kvinst9.0.exe"},
    {"korvane5", "Korvane4", "tenwhirl/Korvane4/", "Software\\tenwhirl\\Korvane",
     "Korvane模拟器5.desktop", "/download/release/kvinst5.0.exe"},
    {"korvane5(64)", "Korvane64", "tenwhirl/Korvane64/", "Software\\tenwhirl\\Korvane64",
     "Korvane模拟器64.desktop", "/download/release/kvinst5(64).exe"},
}};

// Only membership is tested, so this list and kSiteRegions may order the same codes differently.
const std::array<const char*, 13> kLanguageRegions{"cn", "tw", "kr", "vn", "th", "ru", "pt",
                                                   "fr", "jp", "es", "id", "ar", "fa"};
const std::array<const char*, 13> kSiteRegions{"cn", "tw", "kr", "vn", "th", "ru", "pt",
                                               "id", "es", "fr", "jp", "ar", "fa"};

// Exact string comparison, case-sensitive: "CN" is not found.
template <std::size_t N>
bool contains(const std::array<const char*, N>& list, const std::string& value) {
  for (const char* item : list) {
    if (value == item)
      return true;
  }
  return false;
}

// An out-of-range code such as -1 or 7 gets row 0 ("korvane3"), so every lookup has a row.
const Edition& editionOf(int code) {
  return code >= 0 && code < static_cast<int>(kEditions.size()) ? kEditions[code] : kEditions[0];
}

}  // namespace

ConfigImp& ConfigImp::instance() {
  // Never deleted, so the returned reference stays valid until the process ends.
  static ConfigImp* const profile = new ConfigImp(kDefaultRegion, utility::Settings::instance());
  return *profile;
}

ConfigImp::ConfigImp(std::string region, const utility::Settings& settings)
    : region_(std::move(region)), settings_(settings) {}

ConfigImp::~ConfigImp() = default;

// Exact match only: "korvane5" gives 4, "korvane5(64)" gives 5, and "Korvane5" gives nothing.
std::optional<int> ConfigImp::editionCodeForToken(std::string_view token) {
  for (std::size_t code = 0; code < kEditions.size(); ++code) {
    if (token == kEditions[code].token)
      return static_cast<int>(code);
  }
  return std::nullopt;
}

std::string ConfigImp::productName() const {
  if (isCn())
    return editionOf(editionCode()).productName;
  // Codes 4 and 5 have no case here and get the default "Korvane3.0".
  switch (editionCode()) {
    case kEdition4:
      return "Korvane4.0";
    case kEdition64:
      return "Korvane64";
    case kEdition9:
      return "Korvane9";
    default:
      return "Korvane3.0";
  }
}

std::string ConfigImp::installSubfolder() const {
  if (isCn())
    return editionOf(editionCode()).installSubfolder;
  // Example: edition 3 outside "cn" gives "Korvane/Korvane9/".
  return "Korvane/" + productName() + "/";
}

std::string ConfigImp::defaultInstallerUrl() const {
  // No separator is inserted: the release host plus "/download/release/kvinst9.0.exe" for edition
  // 3.
  return settings_.getString("hosts", "release") + editionOf(editionCode()).installerPath;
}

std::string ConfigImp::siteUrl(const std::string& region) const {
  // An unlisted region such as "de" reads [sites] intl.
  return settings_.getString("sites", contains(kSiteRegions, region) ? region : "intl");
}

std::string ConfigImp::registryKey() const {
  return editionOf(editionCode()).registryKey;
}

std::string ConfigImp::shortcutName() const {
  const int code = editionCode();
  // Null only in row 0, which also serves out-of-range codes; those read the setting instead.
  if (const char* name = editionOf(code).shortcutName)
    return name;
  return settings_.getString("profile", "shortcut_edition0");
}

std::string ConfigImp::languageFile() const {
  // An unlisted region falls back to English, e.g. "de" gives "language/downloader_en.xml".
  return "language/downloader_" + (contains(kLanguageRegions, region_) ? region_ : "en") + ".xml";
}

std::string ConfigImp::packageFilePath(const std::string& folder, const std::string& name) const {
  // Example: in "cn" with name "9.0.1", this gives folder + "kvinst_9.0.1.exe".
  return workflow_state_files::joinPath(folder, (isCn() ? "kvinst_" : "Korvane_") + name + ".exe");
}

bool ConfigImp::setDownloadingVersion(const std::string& value) const {
  // The record is keyed by the current code, so after an edition switch the read looks at a
  // different record.
  return workflow_state_files::writeDownloadingRecord(editionCode(), value);
}

std::string ConfigImp::getDownloadingVersion() const {
  return workflow_state_files::readDownloadingRecord(editionCode());
}

// Takes no lock itself; both callers hold identityMutex_ around it.
DeviceIdentity& ConfigImp::identity() {
  if (!identity_)
    identity_ = std::make_unique<DeviceIdentity>();
  return *identity_;
}

std::string ConfigImp::getPCIDNew() {
  std::lock_guard<std::mutex> lock(identityMutex_);
  return identity().getPCIDNew();
}

std::string ConfigImp::getPCIDOld() {
  std::lock_guard<std::mutex> lock(identityMutex_);
  return identity().getPCIDOld();
}
