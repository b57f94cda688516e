/*
 * Implements the install-folder rules as string work only. chosenFolder gets its disk facts from
 * the two callbacks the caller passes in, while pickChangesNothing, suggestionFor and driveName
 * just compare and rebuild strings. The helpers in the unnamed namespace add a final slash,
 * lower-case ASCII, strip separators, trim blanks and collapse slashes, so the public functions
 * can treat paths written with '/' or '\' alike.
 */
#include "flow/install_folder_rules.h"

#include <cctype>

namespace install_folder_rules {
namespace {

std::string withSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

std::string asciiLower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string withoutSeparators(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c != '/' && c != '\\')
      out += c;
  }
  return out;
}

std::string trimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  // find_last_not_of cannot return npos here, because a non-blank character was already found at
  // first; only spaces are trimmed, not tabs.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string normalised(const std::string& folder) {
  std::string out;
  for (char c : trimBlanks(folder)) {
    // Separators become '/' first, so mixed runs such as "a\/b" also collapse to a single '/'.
    if (c == '\\')
      c = '/';
    // The out.empty() test keeps a leading '/', so "//opt//x" becomes "/opt/x/" and stays rooted.
    if (c == '/' && !out.empty() && out.back() == '/')
      continue;
    out += c;
  }
  return withSlash(out);
}

}  // namespace

std::string chosenFolder(const std::string& picked,
                         const ProductFolders& product,
                         bool (*isDriveRoot)(const std::string&),
                         bool (*isUsable)(const std::string&)) {
  std::string folder = withSlash(picked);
  // The order of tests matters: a drive root always gets the sub-folder, even if it is "/". The
  // vendor test ignores case but the product-word test does not. For example, "/home/u/Tenwhirl"
  // becomes "/home/u/Tenwhirl/", its lower-case form ends in "tenwhirl/", and the result is
  // "/home/u/Tenwhirl/Korvane9/".
  if (isDriveRoot(folder))
    folder += product.installSubfolder;
  else if (endsWith(asciiLower(folder), "tenwhirl/"))
    folder += product.productName + "/";
  else if (folder.find(product.productWord) == std::string::npos &&
           folder.find("qxplayer") == std::string::npos)
    folder += product.installSubfolder;
  // Only a usable result is normalised; an unusable one is returned as built, untrimmed, for the
  // caller to reject.
  if (isUsable(folder))
    folder = normalised(folder);
  return folder;
}

bool pickChangesNothing(const std::string& installPath, const std::string& picked) {
  const std::string current = withoutSeparators(installPath);
  const std::string pick = withoutSeparators(picked);
  // Example: install "/opt/a/" and pick "/opt/ab" strip to "opta" and "optab", so the result is
  // true. An empty install path matches every pick.
  return pick.compare(0, current.size(), current) == 0 && pick.size() >= current.size();
}

Suggestion suggestionFor(const PickFacts& facts) {
  // The first test to match wins. A browse on the previous drive beats every other case, and an
  // empty pickedDrive never matches in the first two tests.
  if (!facts.typed && !facts.pickedDrive.empty() && facts.pickedDrive == facts.previousDrive)
    return Suggestion::kNoneSameDrive;
  if (!facts.recommended.empty() && facts.recommendedDrive == facts.pickedDrive &&
      !facts.pickedDrive.empty())
    return Suggestion::kNoneSameBestDrive;
  if (!facts.typed && facts.recommendedIsSsd && !facts.pickedIsSsd && !facts.recommended.empty())
    return Suggestion::kSolidState;
  // A drive with exactly 17408 MiB usable counts as enough.
  if (facts.pickedUsableMB >= kSuggestedFreeMB)
    return Suggestion::kNoneEnoughSpace;
  return Suggestion::kMoreSpace;
}

std::string driveName(const std::string& driveRoot,
                      const std::string& label,
                      const DriveWords& words) {
  if (driveRoot == "/")
    return words.systemDrive;
  if (!label.empty())
    return label + words.labelSuffix;
  std::string point = driveRoot;
  // "/media/usb/" becomes "/media/usb"; "/" never reaches this point, since it returned the
  // system-drive word above.
  if (point.size() > 1 && point.back() == '/')
    point.pop_back();
  // Only the first "%s" is replaced. If the format has none, the bare mount point is returned.
  const std::string::size_type slot = words.mountPoint.find("%s");
  if (slot == std::string::npos)
    return point;
  std::string named = words.mountPoint;
  named.replace(slot, 2, point);
  return named;
}

}  // namespace install_folder_rules
