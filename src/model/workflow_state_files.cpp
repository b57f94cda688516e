/*
 * Builds the paths of the workflow's state files and reads or writes two of them. configFile
 * relies on the configuration folder ending with '/'. It returns empty when that folder is
 * unknown, and each config-based function turns that into an empty result or false. The
 * downloading record goes through the profile INI functions. The package location is written as
 * raw bytes through FileHandle. The install-folder paths come from joinPath.
 */
#include "model/workflow_state_files.h"

#include <errno.h>

#include "log/log.h"
#include "system/file_handle.h"
#include "system/profile.h"
#include "system/ufile.h"

namespace workflow_state_files {
namespace {

// Room for 1023 characters, as the record's readers have always allowed.
constexpr std::size_t kRecordChars = 1024;

std::string configFile(const char* relative) {
  const std::string config = utility::ufile::getAppDataDir();
  return config.empty() ? std::string() : config + relative;
}

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
  // Example: ("/opt/kv", "data/") gives "/opt/kv/data/", and ("/opt/kv/", "data/") gives the same
  // path without a doubled slash.
  if (folder.empty() || folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

std::string downloadingRecordFile() {
  return configFile("downloader/downloading.ini");
}

std::string readDownloadingRecord(int editionCode) {
  const std::string file = downloadingRecordFile();
  if (file.empty())
    return {};
  return utility::profile::readString(file, kDownloadingSection, std::to_string(editionCode), "",
                                      kRecordChars);
}

bool writeDownloadingRecord(int editionCode, const std::string& folder) {
  const std::string file = downloadingRecordFile();
  if (file.empty())
    return false;
  return utility::profile::writeString(file, kDownloadingSection, std::to_string(editionCode),
                                       folder);
}

std::string packageLocationFile() {
  return configFile("kvdownloader/cachepath.data");
}

bool writePackageLocation(const std::string& packagePath) {
  const std::string file = packageLocationFile();
  if (file.empty())
    return false;
  // A fresh home has no "kvdownloader" folder yet; made private, as all under <config> is.
  if (!utility::ufile::makeDir(utility::ufile::getParentDir(file)))
    return false;
  // A failed removal is not checked here; create then decides whether the write goes ahead.
  if (utility::ufile::fileExists(file))
    utility::ufile::removeFile(file);
  FileHandle handle;
  if (!handle.create(file)) {
    KV_LOG("create %s failed, error %d", file.c_str(), errno);
    return false;
  }
  if (!handle.write(packagePath.data(), packagePath.size())) {
    KV_LOG("write %s failed, error %d", file.c_str(), errno);
    return false;
  }
  return true;
}

std::string segmentCountFile(const std::string& installPath, const std::string& versionCode) {
  // Example: install path "/opt/kv" and version code "42" give "/opt/kv/th_count_42.ini".
  return joinPath(installPath, "th_count_" + versionCode + ".ini");
}

std::string emulatorDataFolder(const std::string& installPath) {
  return joinPath(installPath, "data/");
}

}  // namespace workflow_state_files
