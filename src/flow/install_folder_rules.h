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

// How a drive is named in the suggestion texts: its root without the final '/' ("/" stays).
std::string driveLabel(const std::string& driveRoot);

}  // namespace install_folder_rules

#endif  // FLOW_INSTALL_FOLDER_RULES_H_
