// The rules both front-ends share: progress texts, the simulated install progress, the folder
// chooser's folder and suggestion rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/install_folder_rules.h"
#include "flow/progress_text.h"

namespace {

// Bytes in one MiB, 1024 × 1024.
constexpr int kMiB = 1048576;

TEST(ProgressTextTest, SizesFollowTheUnitRules) {
  struct Case {
    int received;
    int total;
    const char* markup;
  };
  // Sizes go through B and KB, then M from 1048576 bytes, rounded to the nearest unit. For
  // example, 1048575 bytes is 1023.999 KB and shows as 1024KB, and 12.5 MiB plus one byte shows as
  // 13M. A zero received or a zero total gives empty markup.
  const Case cases[] = {
      {1023, 50 * kMiB, "B<c b8b8ba> / 50M</c>"},
      {1024, 50 * kMiB, "1KB<c b8b8ba> / 50M</c>"},
      {kMiB - 1, 50 * kMiB, "1024KB<c b8b8ba> / 50M</c>"},
      {kMiB, 50 * kMiB, "1M<c b8b8ba> / 50M</c>"},
      {12 * kMiB, 512 * kMiB, "12M<c b8b8ba> / 512M</c>"},
      {12 * kMiB + kMiB / 2 + 1, 512 * kMiB, "13M<c b8b8ba> / 512M</c>"},
      {0, 50 * kMiB, ""},
      {1024, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progress_text::downloadSizeMarkup(c.received, c.total), c.markup)
        << c.received << " of " << c.total;
}

// The shown percentage never drops below 3: inputs of 0, 1 and 3 all show 3, while 57 passes
// through.
TEST(ProgressTextTest, DownloadBarShowsAtLeastThree) {
  EXPECT_EQ(progress_text::shownDownloadPercent(0), 3);
  EXPECT_EQ(progress_text::shownDownloadPercent(1), 3);
  EXPECT_EQ(progress_text::shownDownloadPercent(3), 3);
  EXPECT_EQ(progress_text::shownDownloadPercent(57), 57);
}

TEST(ProgressTextTest, SimulatedInstallReachesNinetyNineAfterTwentyFiveTicksAndStays) {
  // installProgressTick advances percent in place and returns the value to show. From
  // kInstallStartPercent it shows 3, then steps of 5 up to 93 over 19 ticks, then steps of 1 until
  // it reaches 99 at the 25th tick, where it stays.
  int percent = progress_text::kInstallStartPercent;
  std::vector<int> shown;
  for (int tick = 0; tick < 30; ++tick)
    shown.push_back(progress_text::installProgressTick(percent));
  const std::vector<int> expected = {3,  8,  13, 18, 23, 28, 33, 38, 43, 48, 53, 58, 63, 68, 73,
                                     78, 83, 88, 93, 94, 95, 96, 97, 98, 99, 99, 99, 99, 99, 99};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(shown[24], 99);
}

// Only the root and /mnt/data/ count as drive roots for chosenFolder here.
bool rootsAreDriveRoots(const std::string& folder) {
  return folder == "/" || folder == "/mnt/data/";
}
// Usability check passed to chosenFolder that accepts every result.
bool everythingUsable(const std::string&) {
  return true;
}
// Usability check that rejects every result, for the case kept as built.
bool nothingUsable(const std::string&) {
  return false;
}

TEST(InstallFolderRulesTest, PickedFolderGetsTheProductFolder) {
  // From the cases: a generic pick gets the first field appended, and a pick already named as the
  // second field only gains a trailing slash.
  const install_folder_rules::ProductFolders edition9{"kvqcdrop/Korvane9/", "Korvane9", "Korvane"};
  struct Case {
    const char* picked;
    const char* result;
  };
  // The examples of the folder chooser, on this system's paths.
  const Case cases[] = {
      {"/mnt/data/", "/mnt/data/kvqcdrop/Korvane9/"},
      {"/mnt/data", "/mnt/data/kvqcdrop/Korvane9/"},
      {"/mnt/data/Games", "/mnt/data/Games/kvqcdrop/Korvane9/"},
      {"/mnt/data/Tenwhirl/", "/mnt/data/Tenwhirl/Korvane9/"},
      {"/mnt/data/TENWHIRL", "/mnt/data/TENWHIRL/Korvane9/"},
      {"/mnt/data/Korvane9", "/mnt/data/Korvane9/"},
      {"/home/u/qxplayer", "/home/u/qxplayer/"},
      // "korvane" in other letters is not the product word.
      {"/home/u/korvane", "/home/u/korvane/kvqcdrop/Korvane9/"},
      {" /home/u//games ", "/home/u/games /kvqcdrop/Korvane9/"},
  };
  // The whitespace case shows the leading space dropped, the doubled slash folded and the trailing
  // space kept before the product folder.
  for (const Case& c : cases)
    EXPECT_EQ(install_folder_rules::chosenFolder(c.picked, edition9, &rootsAreDriveRoots,
                                                 &everythingUsable),
              c.result)
        << c.picked;
  // An unusable result is kept as built, for the start checks to refuse.
  EXPECT_EQ(install_folder_rules::chosenFolder("/home/u//a", edition9, &rootsAreDriveRoots,
                                               &nothingUsable),
            "/home/u//a/kvqcdrop/Korvane9/");
}

TEST(InstallFolderRulesTest, PicksInsideTheInstallFolderChangeNothing) {
  // Plain text comparison, case-sensitive. The install folder with or without its slash, or any
  // text it prefixes once its slash is dropped, changes nothing; a parent folder or a differently
  // cased path does.
  const std::string install = "/mnt/data/kvqcdrop/Korvane9/";
  EXPECT_TRUE(install_folder_rules::pickChangesNothing(install, install));
  EXPECT_TRUE(install_folder_rules::pickChangesNothing(install, "/mnt/data/kvqcdrop/Korvane9"));
  EXPECT_TRUE(install_folder_rules::pickChangesNothing(install, install + "games"));
  // Only extends the last name: the separators are not compared.
  EXPECT_TRUE(install_folder_rules::pickChangesNothing(install, "/mnt/data/kvqcdrop/Korvane9x"));
  EXPECT_FALSE(install_folder_rules::pickChangesNothing(install, "/mnt/data/kvqcdrop/"));
  EXPECT_FALSE(install_folder_rules::pickChangesNothing(install, "/mnt/Data/kvqcdrop/Korvane9/"));
}

TEST(InstallFolderRulesTest, SuggestionFollowsDrivesAndSpace) {
  using install_folder_rules::Suggestion;
  // The base pick: browsed, on a rotational drive other than the previous one, with a solid-state
  // drive recommended and 17407 MB usable.
  install_folder_rules::PickFacts browsed;
  browsed.typed = false;
  browsed.pickedDrive = "/mnt/hdd/";
  browsed.previousDrive = "/";
  browsed.recommended = "/mnt/ssd/kvqcdrop/Korvane9/";
  browsed.recommendedDrive = "/mnt/ssd/";
  browsed.recommendedIsSsd = true;
  browsed.pickedIsSsd = false;
  browsed.pickedUsableMB = 17407;

  // A browsed pick away from the recommended solid-state drive is offered that drive.
  EXPECT_EQ(install_folder_rules::suggestionFor(browsed), Suggestion::kSolidState);

  auto sameDrive = browsed;
  sameDrive.previousDrive = "/mnt/hdd/";
  EXPECT_EQ(install_folder_rules::suggestionFor(sameDrive), Suggestion::kNoneSameDrive);
  // Typed folders skip the same-drive shortcut and the solid-state offer, not the space check.
  auto typed = sameDrive;
  typed.typed = true;
  // 17407 MB falls short of the space bound; the next line's 17408 meets it.
  EXPECT_EQ(install_folder_rules::suggestionFor(typed), Suggestion::kMoreSpace);
  typed.pickedUsableMB = 17408;
  EXPECT_EQ(install_folder_rules::suggestionFor(typed), Suggestion::kNoneEnoughSpace);

  auto onBest = browsed;
  onBest.pickedDrive = "/mnt/ssd/";
  // Picking the recommended drive itself ends the checks with no suggestion.
  EXPECT_EQ(install_folder_rules::suggestionFor(onBest), Suggestion::kNoneSameBestDrive);

  // No solid-state drive to offer: straight to the space check.
  auto rotational = browsed;
  rotational.recommendedIsSsd = false;
  EXPECT_EQ(install_folder_rules::suggestionFor(rotational), Suggestion::kMoreSpace);
  auto pickedSsd = browsed;
  pickedSsd.pickedIsSsd = true;
  // With the pick on a solid-state drive, the offer is skipped and 20000 MB passes the space
  // check.
  pickedSsd.pickedUsableMB = 20000;
  EXPECT_EQ(install_folder_rules::suggestionFor(pickedSsd), Suggestion::kNoneEnoughSpace);
}

TEST(InstallFolderRulesTest, DrivesAreNamedAsAUserKnowsThem) {
  // The word for the system drive, the suffix after a label, and the format for an unlabelled
  // drive, whose %s takes the root.
  const install_folder_rules::DriveWords words{"系统盘", "盘", "磁盘“%s”"};
  const struct {
    const char* root;
    const char* label;
    const char* name;
  } cases[] = {
      {"/", "", "系统盘"},
      {"/", "rootfs", "系统盘"},
      {"/mnt/data/", "Data", "Data盘"},
      {"/mnt/data/", "", "磁盘“/mnt/data”"},
      {"/media/a b/", "", "磁盘“/media/a b”"},
      {"/media/usb", "", "磁盘“/media/usb”"},
  };
  // The root is the system drive whatever its label. A labelled drive is its label plus the
  // suffix. An unlabelled drive uses the format with the root's trailing slash dropped, spaces
  // kept, and a root without a slash used as given.
  for (const auto& c : cases)
    EXPECT_EQ(install_folder_rules::driveName(c.root, c.label, words), c.name) << c.root;
}

}  // namespace
