/*
 * Tests the disk helpers against a fake machine and against the real file system. FakeDiskSystem
 * answers every DiskSystem query from a list of FakeMount rows, a home folder and a link map;
 * DiskTest::use installs it through setDiskSystemForTesting and TearDown removes it. Tests built
 * with TEST rather than TEST_F install no fake, so they run against the real disks and real
 * symbolic links made in a TempDir. Each `use` call replaces the previous fake, so table-driven
 * tests can try several machines in one test.
 */
#include "system/disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

using helper::disk::DiskSystem;
using helper::disk::MountEntry;

// Bytes per MB as the fake counts them: freeMB 20000 gives 20,971,520,000 bytes.
constexpr uint64_t kMB = 1048576;

// One row of the fake mount table; its order in the vector is the order of lines in mountInfo.
struct FakeMount {
  std::string device;  // "8:1"
  std::string mountPoint;
  std::string fsType;
  std::string source;
  uint64_t freeMB;
  // The cases use 0 for an SSD and 1 for a spinning disk; -1 is also what `rotational` returns for
  // a device with no row.
  int rotational;  // 1, 0, -1
  bool writable;
  bool removable = false;
  bool hidden = false;  // another mount on the same point is in effect; only its line is left
};

// Plays a machine: its mount table, free space, drive kinds, the user's home and its symbolic
// links (a link's path and where it leads). Each answer is a fact of the table, not the product's
// own lookup: a disk is found by its device, a path by the longest visible mount point holding it.
class FakeDiskSystem : public DiskSystem {
 public:
  // `links` maps a link's path to where it leads; std::map keeps it sorted by link path, which is
  // the order canonicalPath tries the links in.
  FakeDiskSystem(std::vector<FakeMount> mounts,
                 std::string home,
                 std::map<std::string, std::string> links)
      : mounts_(std::move(mounts)), home_(std::move(home)), links_(std::move(links)) {}

  // Writes one mountinfo line per row: an id counting up from 20, parent 1, root "/", then the
  // optional field and the "-" separator before type and source. Hidden rows are written too, so
  // the code under test must pick the later of two lines for one point itself.
  std::string mountInfo() const override {
    std::string text;
    int id = 20;
    for (const FakeMount& mount : mounts_) {
      text += std::to_string(id++) + " 1 " + mount.device + " / " + mount.mountPoint +
              " rw,relatime shared:1 - " + mount.fsType + " " + mount.source + " rw\n";
    }
    return text;
  }
  // Space is measured on the mount that `holding` picks, never by device, so a hidden row's freeMB
  // is never reported.
  bool availableBytes(const std::string& path, uint64_t& bytes) const override {
    const FakeMount* mount = holding(path);
    if (!mount)
      return false;
    bytes = mount->freeMB * kMB;
    return true;
  }
  // Looked up by major:minor, so a second mount of the same device (as "/mnt/again" with "8:1")
  // gets the first row's answer.
  int rotational(const MountEntry& entry) const override {
    const FakeMount* mount = ofDevice(entry);
    return mount ? mount->rotational : -1;
  }
  bool isRemovable(const MountEntry& entry) const override {
    const FakeMount* mount = ofDevice(entry);
    return mount && mount->removable;
  }
  bool isWritableFolder(const std::string& folder) const override {
    const FakeMount* mount = holding(folder);
    return mount && mount->writable;
  }
  // The fake treats "can fill" as the same as "writable"; free space is not part of this answer.
  bool canFillFolder(const std::string& path) const override { return isWritableFolder(path); }
  std::string homeFolder() const override { return home_; }
  // Replaces only the first matching link prefix and does not resolve again:
  // "/home/kim/fast/games" with {"/home/kim/fast" → "/ssd"} becomes "/ssd/games". Matching "link/"
  // rather than the bare link keeps "/home/kim/faster" unchanged.
  std::string canonicalPath(const std::string& path) const override {
    for (const auto& [link, target] : links_) {
      if (path == link || path.compare(0, link.size() + 1, link + "/") == 0)
        return target + path.substr(link.size());
    }
    return path;
  }

 private:
  // Builds the same "major:minor" text that mountInfo wrote, so a parsed entry finds its own row
  // again.
  const FakeMount* ofDevice(const MountEntry& entry) const {
    const std::string device = std::to_string(entry.major) + ":" + std::to_string(entry.minor);
    for (const FakeMount& mount : mounts_) {
      if (mount.device == device)
        return &mount;
    }
    return nullptr;
  }
  // No table gives two visible mounts one point, so no order decides here.
  const FakeMount* holding(std::string path) const {
    // Drops one trailing '/', except for "/" itself, so "/data/" and "/data" match the same point.
    if (path.size() > 1 && path.back() == '/')
      path.pop_back();
    const FakeMount* best = nullptr;
    for (const FakeMount& mount : mounts_) {
      const std::string& point = mount.mountPoint;
      // "/" holds every path; any other point holds only itself or paths continuing with '/':
      // "/data/games" is under "/data", "/database" is not.
      const bool under =
          point == "/" || path == point || path.compare(0, point.size() + 1, point + "/") == 0;
      // The longest point wins: with "/" and "/data", "/data/games" goes to "/data". Hidden rows
      // are skipped.
      if (!mount.hidden && under && (!best || point.size() > best->mountPoint.size()))
        best = &mount;
    }
    return best;
  }

  std::vector<FakeMount> mounts_;
  std::string home_;
  std::map<std::string, std::string> links_;
};

class DiskTest : public testing::Test {
 protected:
  void use(std::vector<FakeMount> mounts,
           std::map<std::string, std::string> links = {},
           std::string home = "/home/kim") {
    helper::disk::setDiskSystemForTesting(
        std::make_unique<FakeDiskSystem>(std::move(mounts), std::move(home), std::move(links)));
  }
  // Puts the real disk system back, so tests that run later without a fake do not see this one.
  void TearDown() override { helper::disk::setDiskSystemForTesting(nullptr); }
};

// Root is not writable for the user, so home ("/home/kim") has to stand in for this drive.
const FakeMount kSystemRoot{"8:1", "/", "ext4", "/dev/sda1", 50000, 1, false};
// Pseudo file systems with device major 0, which the cases expect never to become install
// candidates.
const FakeMount kProc{"0:5", "/proc", "proc", "proc", 0, -1, false};
const FakeMount kTmp{"0:30", "/tmp", "tmpfs", "tmpfs", 8000, -1, true};

struct BestCase {
  const char* what;
  std::vector<FakeMount> mounts;
  std::string expectedRoot;
  bool expectedSsd;
};

TEST_F(DiskTest, BestInstallDriveFollowsScores) {
  const std::vector<BestCase> cases = {
      {"an SSD above 17,408 MB beats a far larger hard disk",
       {kSystemRoot,
        {"8:17", "/data", "ext4", "/dev/sdb1", 900000, 1, true},
        {"259:1", "/fast", "xfs", "/dev/nvme0n1p1", 20000, 0, true}},
       "/fast/",
       true},
      {"an SSD at or below 17,408 MB gets no bonus",
       {kSystemRoot,
        {"8:17", "/data", "ext4", "/dev/sdb1", 900000, 1, true},
        {"259:1", "/fast", "xfs", "/dev/nvme0n1p1", 17408, 0, true}},
       "/data/",
       false},
      {"the first listed wins a tie",
       {kSystemRoot,
        {"8:17", "/one", "btrfs", "/dev/sdb1", 70000, 1, true},
        {"8:33", "/two", "ext4", "/dev/sdc1", 70000, 1, true}},
       "/one/",
       false},
      {"an exFAT drive scores 0 but is chosen when nothing scores more",
       {kProc, {"8:17", "/media/stick", "exfat", "/dev/sdb1", 90000, 0, true}},
       "/media/stick/",
       false},
      {"no block-device file system: no candidate", {kProc, kTmp}, "", false},
      {"read-only root: the home folder on it stands for the drive",
       {kSystemRoot},
       "/home/kim/",
       false},
      {"a drive the user cannot write and without the home is no candidate",
       {{"8:17", "/srv", "ext4", "/dev/sdb1", 90000, 0, false},
        {"8:33", "/home", "ext4", "/dev/sdc1", 100, 1, true}},
       "/home/",
       false},
      {"removable media and a second mount of the same file system are no drives",
       {kSystemRoot,
        {"8:17", "/media/usb", "vfat", "/dev/sdb1", 900000, 1, true, true},
        {"8:1", "/mnt/again", "ext4", "/dev/sda1", 50000, 1, true}},
       "/home/kim/",
       false},
  };
  for (const BestCase& c : cases) {
    use(c.mounts);
    // Starts at the opposite of the expected value, so the check proves bestInstallDrive wrote the
    // flag.
    bool ssd = !c.expectedSsd;
    EXPECT_EQ(helper::disk::bestInstallDrive(ssd), c.expectedRoot) << c.what;
    EXPECT_EQ(ssd, c.expectedSsd) << c.what;
  }
}

// The expected scores show the rule: an SSD above 17,408 MB scores its free MB times 1000 (20000 →
// 20,000,000); a smaller SSD scores its plain MB (10000); an exFAT drive scores 0 whatever its
// space.
TEST_F(DiskTest, DriveScoreRules) {
  use({kSystemRoot,
       {"259:1", "/ssd", "ext4", "/dev/nvme0n1p1", 20000, 0, true},
       {"259:2", "/small", "f2fs", "/dev/nvme0n1p2", 10000, 0, true},
       {"8:17", "/ex", "exfat", "/dev/sdb1", 90000, 0, true}},
      {{"/home/kim/fast", "/ssd"}});
  bool ssd = false;
  EXPECT_DOUBLE_EQ(helper::disk::driveScore("/ssd/", ssd), 20000000.0);
  EXPECT_TRUE(ssd);
  EXPECT_DOUBLE_EQ(helper::disk::driveScore("/small/", ssd), 10000.0);
  EXPECT_TRUE(ssd);
  EXPECT_DOUBLE_EQ(helper::disk::driveScore("/ex/", ssd), 0.0);
  EXPECT_FALSE(ssd);
  // usableFreeSpaceMB counts exFAT as 0 while freeSpaceMB still reports its 90000 MB.
  EXPECT_DOUBLE_EQ(helper::disk::usableFreeSpaceMB("/ex/games"), 0.0);
  EXPECT_DOUBLE_EQ(helper::disk::freeSpaceMB("/ex/games"), 90000.0);
  EXPECT_DOUBLE_EQ(helper::disk::freeSpaceMB("relative/path"), 0.0);
  // The link resolves "/home/kim/fast/games" to "/ssd/games", so the SSD's 20000 MB are reported.
  EXPECT_DOUBLE_EQ(helper::disk::freeSpaceMB("/home/kim/fast/games"), 20000.0);  // a link
  EXPECT_TRUE(helper::disk::isSsdDrive("/ssd/kvqcdrop/"));
  EXPECT_FALSE(helper::disk::isSsdDrive("/home/kim"));
  EXPECT_EQ(helper::disk::driveOf("/ssd/a/b"), "/ssd/");
  // "/home/kim" has no mount of its own, so its drive is the root mount "/".
  EXPECT_EQ(helper::disk::driveOf("/home/kim"), "/");
}

TEST_F(DiskTest, TheLaterOfTwoMountsOnOnePointDecides) {
  // Marks a copy as the earlier, shadowed mount; its line stays in the table ahead of the later
  // one.
  const auto hidden = [](FakeMount mount) {
    mount.hidden = true;
    return mount;
  };
  const FakeMount ssd{"259:1", "/data", "ext4", "/dev/nvme0n1p1", 30000, 0, true};
  const FakeMount exfat{"8:17", "/data", "exfat", "/dev/sdb1", 90000, 1, true};
  const struct {
    const char* what;
    FakeMount earlier;
    FakeMount later;
    double usableMB;
    bool ssd;
    double score;
  } cases[] = {
      {"ext4 SSD over an exFAT disk", hidden(exfat), ssd, 30000.0, true, 30000000.0},
      {"exFAT disk over an ext4 SSD", hidden(ssd), exfat, 0.0, false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use({kSystemRoot, c.earlier, c.later});
    EXPECT_DOUBLE_EQ(helper::disk::usableFreeSpaceMB("/data/games"), c.usableMB);
    EXPECT_EQ(helper::disk::isSsdDrive("/data/games"), c.ssd);
    bool ssdDrive = !c.ssd;
    EXPECT_DOUBLE_EQ(helper::disk::driveScore("/data/", ssdDrive), c.score);
    EXPECT_EQ(ssdDrive, c.ssd);
    // The read-only root is listed as "/home/kim/", and each case lists "/data/" only once even
    // though two lines name it.
    EXPECT_EQ(helper::disk::listFixedDrives(), (std::vector<std::string>{"/home/kim/", "/data/"}));
  }
}

TEST_F(DiskTest, UsableInstallPath) {
  // Here the root is writable; "/full" has 0 MB free and "/locked" is read-only. The two links
  // send "/home/kim/to-full" to the full drive and "/full/to-home" back onto the root.
  use({{"8:1", "/", "ext4", "/dev/sda1", 50000, 1, true},
       {"8:17", "/full", "ext4", "/dev/sdb1", 0, 1, true},
       {"8:33", "/locked", "ext4", "/dev/sdc1", 50000, 1, false}},
      {{"/home/kim/to-full", "/full"}, {"/full/to-home", "/home/kim"}});
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/home/kim/kvqcdrop/Korvane9/", true},  // need not exist
      {"  /home/kim//Games  ", true},
      {"/home/kim/a?b/", false},
      {"/home/kim/x:y", false},
      {"/home/kim/back\\slash", false},
      {"/home/kim/ /Games/", false},  // a blank name between separators
      {"/home/kim/Games\n", false},   // control characters, blanks included
      {"\t/home/kim/Games", false},
      {"/home/kim/a\tb/", false},
      {"/home/kim/\x01x/", false},
      {"/home/kim/\x7fx/", false},
      {"/home/kim/\xc2\x85x/", false},  // U+0085, a C1 control
      {"/home/kim/\xc2\x9bx/", false},  // U+009B, the 8-bit CSI, the same
      {"/home/kim/\xc2\xa0x/", true},   // U+00A0, a no-break space, is none
      {"/home/kim/Jeux vid\xc3\xa9o/", true},
      {"/full/Games/", false},              // no space left
      {"/locked/Games/", false},            // not writable for the user
      {"/home/kim/to-full/Games/", false},  // measured where the links lead
      {"/full/to-home/Games/", true},
      {"relative/folder", false},
      {"/", false},
      {"", false},
  };
  // Brackets around the path in the failure message make leading, trailing and control characters
  // visible.
  for (const auto& [path, usable] : cases)
    EXPECT_EQ(helper::disk::isUsableInstallPath(path), usable) << "[" << path << "]";
}

TEST(DiskInstallPath, MustBeAFolderTheUserCanFill) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir.file("file"), "x");
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
  // The tail "kvqcdrop/Korvane9/" does not exist; it counts as usable because the nearest existing
  // folder can be filled.
  EXPECT_TRUE(helper::disk::isUsableInstallPath(dir.file("folder/kvqcdrop/Korvane9/")));
  EXPECT_TRUE(helper::disk::isUsableInstallPath(dir.file("folder")));
  EXPECT_FALSE(helper::disk::isUsableInstallPath(dir.file("file")));
  EXPECT_FALSE(helper::disk::isUsableInstallPath(dir.file("file/kvqcdrop/Korvane9/")));
  // Made where the ".." leads, below the file, however the name before it reads.
  EXPECT_FALSE(helper::disk::isUsableInstallPath(dir.file("absent/../file/kvqcdrop/")));
  // Root can write a 0555 folder, so the read-only cases would fail for a reason outside the code
  // under test.
  if (::geteuid() == 0)
    return;  // permissions do not stop root
  ASSERT_EQ(::mkdir(dir.file("read-only").c_str(), 0555), 0);
  EXPECT_FALSE(helper::disk::isUsableInstallPath(dir.file("read-only")));
  EXPECT_FALSE(helper::disk::isUsableInstallPath(dir.file("read-only/kvqcdrop/Korvane9/")));
}

TEST_F(DiskTest, NormalizeAndSystemFolders) {
  // Image-based systems link /usr/local out of /usr; no link leads /lib into /usr here.
  use({kSystemRoot}, {{"/usr/local", "/var/usrlocal"}});
  EXPECT_EQ(helper::disk::normalizePath("/Home//Kim///Games"), "/Home/Kim/Games/");
  EXPECT_EQ(helper::disk::normalizePath("/data/"), "/data/");
  EXPECT_EQ(helper::disk::normalizePath("//"), "/");
  for (const char* system : {"/usr", "/usr/local/games", "/lib", "/lib/x", "/lib32", "/lib64/x",
                             "/libx32", "/etc/", "/run/media"})
    EXPECT_TRUE(helper::disk::isSystemFolder(system)) << system;
  // The expectations match whole path parts: "/usrdata", "/library" and "/lib6a" only start like
  // system folders, while "/lib32", "/lib64" and "/libx32" count as system folders.
  for (const char* free : {"/home/kim", "/usrdata", "/library", "/lib6a", "/opt/games", "/"})
    EXPECT_FALSE(helper::disk::isSystemFolder(free)) << free;
}

TEST(DiskPaths, SystemFoldersAreJudgedWhereThePathLeads) {
  testing_support::TempDir dir;
  ASSERT_EQ(::symlink("/usr/local", dir.file("local").c_str()), 0);
  ASSERT_EQ(::symlink("/etc", dir.file("etc").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("games").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir.file("games").c_str(), dir.file("to-games").c_str()), 0);
  // From "<dir>/absent" up to "/".
  std::string toRoot = "../";
  // Adds one "../" for each '/' in the temporary folder's path, plus one for "absent". For
  // "/tmp/kvtest-abc" that gives "../../../": up from absent, then from kvtest-abc, then from tmp,
  // which lands at "/".
  for (char c : dir.path())
    toRoot += c == '/' ? "../" : "";
  const std::vector<std::pair<std::string, bool>> cases = {
      {dir.file("local"), true},
      {dir.file("local/kv/not/yet/"), true},
      {dir.file("etc/kv"), true},
      {"/tmp/../usr/local/x", true},
      {dir.file("absent/") + toRoot + "usr/local/x", true},  // ".." after a name not made yet
      {dir.file("games"), false},
      {dir.file("to-games/kv/not/yet"), false},
      {dir.file("absent/../games/x"), false},
  };
  for (const auto& [folder, system] : cases)
    EXPECT_EQ(helper::disk::isSystemFolder(folder), system) << folder;
}

TEST(DiskMountInfo, ParsesEscapesAndSkipsMalformedLines) {
  // Five lines, of which three are valid: the garbage line and the line without a "-" separator
  // must be skipped. Octal escapes decode (\040 is a space, \011 a tab), and a fourth field such
  // as "/sub" is the mount's root, not its mount point.
  const std::vector<MountEntry> mounts = helper::disk::parseMountInfo(
      "29 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "garbage line\n"
      "31 29 0:44 / /media/My\\040Disk rw - btrfs /dev/sdb2 rw\n"
      "32 29 8:3 / /no-dash rw ext4 /dev/sda3 rw\n"
      "33 29 0:51 /sub /mnt/a\\011b rw shared:2 master:3 - fuse.sshfs kim@h:/x\\040y rw\n");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].mountPoint, "/");
  EXPECT_EQ(mounts[0].major, 8u);
  EXPECT_EQ(mounts[0].minor, 1u);
  EXPECT_EQ(mounts[1].mountPoint, "/media/My Disk");
  EXPECT_EQ(mounts[1].fsType, "btrfs");
  EXPECT_EQ(mounts[1].source, "/dev/sdb2");
  EXPECT_EQ(mounts[2].mountPoint, "/mnt/a\tb");
  EXPECT_EQ(mounts[2].fsType, "fuse.sshfs");
  EXPECT_EQ(mounts[2].source, "kim@h:/x y");
  EXPECT_EQ(mounts[2].minor, 51u);
  // Empty input gives no entries rather than a failure.
  EXPECT_TRUE(helper::disk::parseMountInfo("").empty());
}

TEST(DiskLabels, UdevNamesAreDecoded) {
  const struct {
    const char* link;
    const char* label;
  } cases[] = {
      {"Data", "Data"},
      {"My\\x20Disk", "My Disk"},
      {"\\xe6\\x95\\xb0\\xe6\\x8d\\xae", "数据"},
      {"a\\x2fb", "a/b"},
      {"end\\x2", "end\\x2"},  // cut short: kept as it is
      {"odd\\xzz", "odd\\xzz"},
  };
  // A \xHH escape is decoded only when two hex digits follow. A cut-short or non-hex escape is
  // kept exactly as written.
  for (const auto& c : cases)
    EXPECT_EQ(helper::disk::labelFromUdevName(c.link), c.label) << c.link;
}

// No fake is installed here, so this runs on whatever machine runs the test, and the drive may be
// empty there. The test still expects a positive figure for a path that does not exist.
TEST(DiskRealSystem, AnswersWithoutFakes) {
  bool ssd = false;
  const std::string best = helper::disk::bestInstallDrive(ssd);
  if (!best.empty()) {
    EXPECT_EQ(best.back(), '/');
  }
  EXPECT_GT(helper::disk::freeSpaceMB("/tmp/kv-not-there/yet"), 0.0);
}

}  // namespace
