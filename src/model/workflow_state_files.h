// The small files the install workflow keeps between runs and for the product's other programs:
// where each lives and its exact format. Paths use '/'; folders end with '/'.
//
// - Downloading record: "<config>/downloader/downloading.ini", section "playerVersion", key =
//   edition code in decimal, value = the install folder of a download not installed yet (empty
//   once installed). One entry per edition; writing one leaves the others alone.
// - Package location: "<config>/kvdownloader/cachepath.data", the package file's full path as
//   UTF-8 bytes with no byte-order mark, terminator or line end. Left for other programs.
// - Segment count: "th_count_<version code>.ini" in the install folder, section "setting", key
//   "threadcount" (the persisted store of QXDownloaderModel).
// - Emulator data folder: "data/" in the install folder.
//
// <config> is the user's configuration folder (utility::ufile::getAppDataDir). Only
// writePackageLocation creates a folder (its own, 0700 like every folder it makes under
// <config>); for the others a missing folder means the file is not written. No shared state; any
// thread (files are written with the locked, atomic profile functions where they are INI).
#ifndef MODEL_WORKFLOW_STATE_FILES_H_
#define MODEL_WORKFLOW_STATE_FILES_H_

#include <string>

namespace workflow_state_files {

inline constexpr char kDownloadingSection[] = "playerVersion";
inline constexpr char kSegmentCountSection[] = "setting";
inline constexpr char kSegmentCountKey[] = "threadcount";

// `folder` + `name`, with one '/' put between when `folder` does not end with one. An empty
// folder gives `name` alone.
std::string joinPath(const std::string& folder, const std::string& name);

// Empty when no configuration folder is known.
std::string downloadingRecordFile();
// The edition's entry; empty when missing. At most 1023 characters.
std::string readDownloadingRecord(int editionCode);
// False (logged) when the file cannot be written, e.g. its folder is missing.
bool writeDownloadingRecord(int editionCode, const std::string& folder);

// Empty when no configuration folder is known.
std::string packageLocationFile();
// Deletes the old file, then writes `packagePath` as the whole content, making the
// "kvdownloader" folder (and <config>) first when missing. False when a folder cannot be made or
// the file cannot be written.
bool writePackageLocation(const std::string& packagePath);

std::string segmentCountFile(const std::string& installPath, const std::string& versionCode);

std::string emulatorDataFolder(const std::string& installPath);

}  // namespace workflow_state_files

#endif  // MODEL_WORKFLOW_STATE_FILES_H_
