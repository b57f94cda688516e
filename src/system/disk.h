// helper::disk: where the emulator can be installed. A "drive" here is one mounted local
// block-device file system from /proc/self/mountinfo; its "root" is the mount point (ending
// with '/') when the user may write there, else the user's home folder (ending with '/') when
// the home lies on that file system; a file system with neither is no candidate.
// Free space is in megabytes (bytes available to this user / 1,048,576).
//
// Threads: every function may be called from any thread, except setDiskSystemForTesting.
// No function throws; failures are results (0, false, empty).
#ifndef SYSTEM_DISK_H_
#define SYSTEM_DISK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace helper::disk {

// One line of the mount table.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mountPoint;  // unescaped, without a trailing '/' except for "/" itself
  std::string fsType;      // "ext4", "vfat", ...
  std::string source;      // "/dev/sda1", "tmpfs", ...
};

// Where the disk helpers get their facts. The real one reads the running system; tests install
// their own to play mount tables, free space and drive kinds.
class DiskSystem {
 public:
  virtual ~DiskSystem() = default;
  // The text of /proc/self/mountinfo; empty when it cannot be read.
  virtual std::string mountInfo() const;
  // Bytes available to this user on the file system holding `path` or, when it does not
  // exist, its nearest existing parent (statvfs f_bavail * f_frsize). False when the query
  // fails.
  virtual bool availableBytes(const std::string& path, uint64_t& bytes) const;
  // 1 rotational, 0 not rotational (solid state), -1 unknown, for the disk behind `mount`.
  virtual int rotational(const MountEntry& mount) const;
  // True when the disk behind `mount` is removable media (a stick, a card).
  virtual bool isRemovable(const MountEntry& mount) const;
  // `path` (absolute) with symbolic links, "." and ".." of its existing part resolved; the part
  // that does not exist yet is appended with its "." and ".." taken by name.
  virtual std::string canonicalPath(const std::string& path) const;
  // True when the user may create entries in the existing folder `folder`.
  virtual bool isWritableFolder(const std::string& folder) const;
  // True when the folder `path` (absolute) can be made and filled by the user: it is a folder the
  // user may write in or, when it does not exist, its nearest existing parent is one (not a file).
  virtual bool canFillFolder(const std::string& path) const;
  // The user's home folder without a trailing '/' (empty when unknown).
  virtual std::string homeFolder() const;
  // The file-system label of the device behind `mount` (udev's by-label names); empty when it
  // has none.
  virtual std::string volumeLabel(const MountEntry& mount) const;
};

// Replaces the facts source (null: back to the real system). Tests only; not thread-safe.
void setDiskSystemForTesting(std::unique_ptr<DiskSystem> system);

// Parses mountinfo text with libmount; lines it cannot read, and mounts on relative points, are
// skipped.
std::vector<MountEntry> parseMountInfo(const std::string& text);

// Collapses repeated '/', drops trailing '/', and appends exactly one '/'. A leading '/' is
// kept (it is what makes the path absolute). The letter case is kept: Linux file systems tell
// "Games" from "games".
std::string normalizePath(const std::string& path);

// True when `folder` holds no control character and, trimmed of blanks, is an absolute path
// whose file system has free space for this user, whose names hold none of \ : * ? " < > |,
// whose every name is non-blank, and that the user can make and write in
// (DiskSystem::canFillFolder: not a file, not read-only). The folder itself need not exist: the
// nearest existing parent of where it resolves to (DiskSystem::canonicalPath) is measured.
bool isUsableInstallPath(const std::string& folder);

// Megabytes free for this user on the file system holding `path` (or its nearest existing
// parent); 0 when the query fails or the path is not absolute.
double freeSpaceMB(const std::string& path);

// As freeSpaceMB when the file system is accepted (ext4, xfs, btrfs, f2fs, ntfs, ntfs3, vfat,
// or a type that cannot be determined), else 0.
double usableFreeSpaceMB(const std::string& path);

// True when the disk behind the file system holding `path` reports it is not rotational;
// false when it is rotational or nothing is known.
bool isSsdDrive(const std::string& path);

// The mount point ('/'-terminated) of the file system that holds `path` (or its nearest
// existing parent); empty when the path is not absolute or no mount holds it. Two paths are on
// the same drive when these are equal.
std::string driveOf(const std::string& path);

// A label as udev names its /dev/disk/by-label link: unsafe bytes written as \xNN are decoded.
std::string labelFromUdevName(const std::string& name);

// The label of the file system that holds `path`; empty when it has none or none holds it.
std::string volumeLabel(const std::string& path);

// Roots of the fixed drives, in mount-table order, one per file system. Network, virtual and
// removable file systems are not drives.
std::vector<std::string> listFixedDrives();

// Score of the drive with root `root`: 0 when its free space cannot be read (isSsd false) or
// its file system is not accepted; else its free megabytes, times 1,000 for a solid-state drive
// with more than 17,408 whole megabytes free.
double driveScore(const std::string& root, bool& isSsd);

// The root of the best-scoring fixed drive (the first listed wins a tie; a drive scoring 0 is
// still chosen when nothing scores higher) and its SSD flag; empty (isSsd false) when there is
// no candidate.
std::string bestInstallDrive(bool& isSsd);

// True for a folder at or below a system folder (/usr, /etc, /bin, /sbin, /lib, /lib32, /lib64,
// /libx32, /boot, /proc, /sys, /dev, /run), where nothing may be installed: as written, or once
// resolved (DiskSystem::canonicalPath), so a link or ".." into one is no way around it. The
// folder itself need not exist.
bool isSystemFolder(const std::string& folder);

}  // namespace helper::disk

#endif  // SYSTEM_DISK_H_
