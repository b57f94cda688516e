// The install-folder chooser's rules as pure functions, shared by the window's folder row and
// the console's --path: which folder a picked folder becomes, when a pick changes nothing, and
// which suggestion a pick earns. Paths use '/', folders end with '/'.
#ifndef FLOW_INSTALL_FOLDER_RULES_H_
#define FLOW_INSTALL_FOLDER_RULES_H_

#include <string>

namespace install_folder_rules {

// What the product adds to a picked folder.
struct ProductFolders {
  std::string installSubfolder;  // "kvqcdrop/Korvane9/"
  std::string productName;       // "Korvane9"
  std::string productWord;       // "Korvane"
};

// The folder a picked folder becomes: a drive root gets the edition's sub-folder, the vendor
// folder ("tenwhirl/", any letter case) gets the product name, a folder naming neither the
// product word nor "qxplayer" gets the sub-folder; a usable result is normalised (one '/'
// between names, blanks trimmed, one final '/'). `isDriveRoot` and `isUsable` are the disk
// facts (helper::disk in the program).
std::string chosenFolder(const std::string& picked,
                         const ProductFolders& product,
                         bool (*isDriveRoot)(const std::string&),
                         bool (*isUsable)(const std::string&));

// The picked folder is the install folder, lies inside it, or only extends its last name: the
// two compared with every '/' and '\' removed, the install folder a prefix of the pick.
bool pickChangesNothing(const std::string& installPath, const std::string& picked);

// The facts of one pick that decide its suggestion.
struct PickFacts {
  bool typed = false;       // from the edit field or a suggestion box, not the browser
  std::string pickedDrive;  // drive roots (helper::disk::driveOf); empty when unknown
  std::string previousDrive;
  std::string recommended;  // the model's recommended folder (may be empty)
  std::string recommendedDrive;
  bool recommendedIsSsd = false;
  bool pickedIsSsd = false;
  double pickedUsableMB = 0;  // usable free space of the picked folder's drive
};

enum class Suggestion {
  kNoneSameDrive,      // browsed on the drive of the previous folder ("same path ")
  kNoneSameBestDrive,  // on the recommended drive ("same best path")
  kSolidState,         // offer the recommended solid-state drive
  kNoneEnoughSpace,    // at least 17408 MiB usable
  kMoreSpace,          // offer a drive with more space ("left 17G")
};

// 17 GiB: below this a drive is too small for games and downloads.
inline constexpr double kSuggestedFreeMB = 17408.0;

Suggestion suggestionFor(const PickFacts& facts);

// The words a language names drives with.
struct DriveWords {
  std::string systemDrive;  // the root file system ("系统盘")
  std::string labelSuffix;  // after a label, as "D盘" names a drive ("盘")
  std::string mountPoint;   // printf format around a mount point ("磁盘“%s”")
};

// How the suggestion texts name the drive with root `driveRoot` ('/'-terminated) and file-system
// label `label` (may be empty): as a user knows it, never a bare path before a drive word.
std::string driveName(const std::string& driveRoot,
                      const std::string& label,
                      const DriveWords& words);

}  // namespace install_folder_rules

#endif  // FLOW_INSTALL_FOLDER_RULES_H_
