#include "system/disk.h"

#include <libmount.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "log/log.h"
#include "system/dir_ptr.h"
#include "system/locked_file.h"
#include "system/ufile.h"

namespace helper::disk {
namespace {

constexpr double kBytesPerMB = 1048576.0;
constexpr long long kSsdBonusAboveMB = 17408;  // 0x4400, 17 GB
constexpr double kSsdBonusFactor = 1000.0;

constexpr std::array<const char*, 7> kAcceptedFileSystems = {"ext4", "xfs",   "btrfs", "f2fs",
                                                             "ntfs", "ntfs3", "vfat"};

std::mutex& systemMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<DiskSystem>& installedSystem() {
  static std::shared_ptr<DiskSystem> system = std::make_shared<DiskSystem>();
  return system;
}

std::shared_ptr<DiskSystem> currentSystem() {
  std::lock_guard<std::mutex> lock(systemMutex());
  return installedSystem();
}

// A machine with thousands of mounts (containers) has a mount table of a few megabytes.
constexpr std::size_t kMaxMountInfoBytes = 16u << 20;
// A one-line /sys attribute.
constexpr std::size_t kMaxAttributeBytes = 4096;

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
struct TableUnref {
  void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IterFree {
  void operator()(libmnt_iter* iter) const { mnt_free_iter(iter); }
};

// The file's text; empty when it cannot be read.
std::string readSmallFile(const std::string& path, std::size_t maxBytes) {
  return utility::readFileBounded(path, maxBytes).content;
}

std::string trimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string withSlash(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// True when `path` is `mountPoint` or lies below it.
bool isUnder(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/")
    return !path.empty() && path.front() == '/';
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The mount that holds `path` (canonical, absolute): the last mount with the longest mount
// point, since a later mount on the same point hides an earlier one.
const MountEntry* mountHolding(const std::vector<MountEntry>& mounts, const std::string& path) {
  const MountEntry* best = nullptr;
  for (const MountEntry& mount : mounts) {
    if (isUnder(path, mount.mountPoint) &&
        (!best || mount.mountPoint.size() >= best->mountPoint.size()))
      best = &mount;
  }
  return best;
}

bool isAccepted(const std::string& fsType) {
  return std::find(kAcceptedFileSystems.begin(), kAcceptedFileSystems.end(), fsType) !=
         kAcceptedFileSystems.end();
}

bool isBlockDeviceSource(const MountEntry& mount) {
  return mount.source.compare(0, 5, "/dev/") == 0;
}

struct Lookup {
  std::shared_ptr<DiskSystem> system;
  std::vector<MountEntry> mounts;
};

Lookup lookup() {
  Lookup found{currentSystem(), {}};
  found.mounts = parseMountInfo(found.system->mountInfo());
  return found;
}

// Measured where `path` resolves to, as isUsableInstallPath measures it.
bool freeMegabytes(const DiskSystem& system, const std::string& path, double& megabytes) {
  uint64_t bytes = 0;
  if (path.empty() || path.front() != '/' ||
      !system.availableBytes(system.canonicalPath(path), bytes))
    return false;
  megabytes = static_cast<double>(bytes) / kBytesPerMB;
  return true;
}

// The drive root of `mount`, or empty when it is no candidate.
std::string rootOf(const Lookup& found, const MountEntry& mount) {
  if (found.system->isWritableFolder(mount.mountPoint))
    return withSlash(mount.mountPoint);
  const std::string home = found.system->homeFolder();
  if (home.empty())
    return std::string();
  const MountEntry* holder = mountHolding(found.mounts, found.system->canonicalPath(home));
  if (holder && holder->major == mount.major && holder->minor == mount.minor)
    return withSlash(home);
  return std::string();
}

// Moves `probe` to its parent folder (trailing '/' ignored); false at the root or for a relative
// name without one. The walks up to the nearest folder that exists use it.
bool stepToParent(std::string& probe) {
  while (probe.size() > 1 && probe.back() == '/')
    probe.pop_back();
  const size_t slash = probe.rfind('/');
  if (slash == std::string::npos || probe == "/")
    return false;
  probe.resize(slash == 0 ? 1 : slash);
  return true;
}

// `base` (canonical) with the '/'-separated names of `rest` appended, "." and ".." taken by
// name: `rest` does not exist yet, so none of it is a link, and a folder made there has its
// parent where the name says ("/a/new/../b" is made as "/a/new" and "/a/b").
std::string appendLexically(std::string base, const std::string& rest) {
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos)
      end = rest.size();
    const std::string name = rest.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".")
      continue;
    if (name == "..") {
      stepToParent(base);
      continue;
    }
    base += (base == "/" ? "" : "/") + name;
  }
  return base;
}

// True when `path` holds a control character: C0 (below 0x20), DEL, or C1 in UTF-8 (U+0080 to
// U+009F). No folder name needs one, and a terminal or a log line would show it wrong.
bool hasControlCharacter(const std::string& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7f)
      return true;
    if (c == 0xc2 && i + 1 < path.size() &&
        (static_cast<unsigned char>(path[i + 1]) & 0xe0) == 0x80)
      return true;
  }
  return false;
}

}  // namespace

std::string DiskSystem::mountInfo() const {
  return readSmallFile("/proc/self/mountinfo", kMaxMountInfoBytes);
}

bool DiskSystem::availableBytes(const std::string& path, uint64_t& bytes) const {
  if (path.empty() || path.front() != '/')
    return false;
  std::string probe = path;
  while (true) {
    struct statvfs info {};
    if (::statvfs(probe.c_str(), &info) == 0) {
      bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
      return true;
    }
    if (errno != ENOENT && errno != ENOTDIR)
      return false;
    if (!stepToParent(probe))
      return false;
  }
}

namespace {

// The /sys/dev/block entry of the disk (not the partition) behind `mount`.
std::string diskSysFolder(const MountEntry& mount) {
  unsigned major = mount.major;
  unsigned minor = mount.minor;
  if (major == 0) {
    // btrfs and a few others report an anonymous device; the source names the real one.
    struct stat info {};
    if (::stat(mount.source.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
      return std::string();
    major = ::major(info.st_rdev);
    minor = ::minor(info.st_rdev);
  }
  char link[64];
  std::snprintf(link, sizeof(link), "/sys/dev/block/%u:%u", major, minor);
  char resolved[PATH_MAX];
  if (!::realpath(link, resolved))
    return std::string();
  std::string folder = resolved;
  struct stat info {};
  if (::stat((folder + "/partition").c_str(), &info) == 0)
    folder = folder.substr(0, folder.rfind('/'));
  return folder;
}

}  // namespace

std::string DiskSystem::volumeLabel(const MountEntry& mount) const {
  struct stat source {};
  if (!isBlockDeviceSource(mount) || ::stat(mount.source.c_str(), &source) != 0 ||
      !S_ISBLK(source.st_mode))
    return std::string();
  // udev names a link after each label, with unsafe bytes written as \xNN.
  const char* folder = "/dev/disk/by-label";
  utility::DirPtr dir(::opendir(folder));
  if (!dir)
    return std::string();
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    struct stat target {};
    if (name == "." || name == ".." ||
        ::stat((std::string(folder) + "/" + name).c_str(), &target) != 0 ||
        !S_ISBLK(target.st_mode) || target.st_rdev != source.st_rdev)
      continue;
    return labelFromUdevName(name);
  }
  return std::string();
}

int DiskSystem::rotational(const MountEntry& mount) const {
  const std::string folder = diskSysFolder(mount);
  if (folder.empty())
    return -1;
  const std::string text = readSmallFile(folder + "/queue/rotational", kMaxAttributeBytes);
  if (text.empty())
    return -1;
  return text[0] == '0' ? 0 : 1;
}

bool DiskSystem::isRemovable(const MountEntry& mount) const {
  const std::string folder = diskSysFolder(mount);
  return !folder.empty() &&
         readSmallFile(folder + "/removable", kMaxAttributeBytes).compare(0, 1, "1") == 0;
}

bool DiskSystem::isWritableFolder(const std::string& folder) const {
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool DiskSystem::canFillFolder(const std::string& path) const {
  if (path.empty() || path.front() != '/')
    return false;
  std::string probe = path;
  while (true) {
    struct stat info {};
    if (::stat(probe.c_str(), &info) == 0)
      return S_ISDIR(info.st_mode) && ::access(probe.c_str(), W_OK | X_OK) == 0;
    // ENOTDIR: a file stands where a folder of the path should be.
    if (errno != ENOENT)
      return false;
    if (!stepToParent(probe))
      return false;
  }
}

std::string DiskSystem::homeFolder() const {
  return utility::ufile::homeFolder();
}

std::string DiskSystem::canonicalPath(const std::string& path) const {
  if (path.empty() || path.front() != '/')
    return path;
  std::string existing = path;
  std::string rest;
  while (true) {
    char resolved[PATH_MAX];
    if (::realpath(existing.c_str(), resolved))
      return appendLexically(resolved, rest);
    while (existing.size() > 1 && existing.back() == '/')
      existing.pop_back();
    const size_t slash = existing.rfind('/');
    if (slash == std::string::npos || existing == "/")
      return path;
    const std::string name = existing.substr(slash + 1);
    rest = rest.empty() ? name : name + "/" + rest;
    existing.resize(slash == 0 ? 1 : slash);
  }
}

void setDiskSystemForTesting(std::unique_ptr<DiskSystem> system) {
  std::lock_guard<std::mutex> lock(systemMutex());
  installedSystem() =
      system ? std::shared_ptr<DiskSystem>(std::move(system)) : std::make_shared<DiskSystem>();
}

std::vector<MountEntry> parseMountInfo(const std::string& text) {
  std::vector<MountEntry> mounts;
  if (text.empty())
    return mounts;
  // libmount reads tables from streams only; the text stays ours so tests can play machines.
  std::unique_ptr<FILE, FileClose> stream(
      ::fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
  std::unique_ptr<libmnt_table, TableUnref> table(mnt_new_table());
  std::unique_ptr<libmnt_iter, IterFree> iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (!stream || !table || !iter) {
    KV_LOG("no mount table parser err = %d", errno);
    return mounts;
  }
  // A line libmount cannot read is skipped; the rest of the table still counts.
  mnt_table_set_parser_errcb(table.get(), [](libmnt_table*, const char*, int) { return 1; });
  if (const int result = mnt_table_parse_stream(table.get(), stream.get(), "mountinfo");
      result != 0) {
    KV_LOG("mount table not read err = %d", -result);
    return mounts;
  }
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    const char* target = mnt_fs_get_target(fs);
    if (!target || target[0] != '/')
      continue;
    MountEntry mount;
    const dev_t device = mnt_fs_get_devno(fs);
    mount.major = ::major(device);
    mount.minor = ::minor(device);
    mount.mountPoint = target;
    const char* type = mnt_fs_get_fstype(fs);
    const char* source = mnt_fs_get_source(fs);
    mount.fsType = type ? type : "";
    mount.source = source ? source : "";
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

std::string normalizePath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/')
      continue;
    out.push_back(c);
  }
  while (out.size() > 1 && out.back() == '/')
    out.pop_back();
  if (out != "/")
    out.push_back('/');
  return out;
}

bool isUsableInstallPath(const std::string& folder) {
  if (hasControlCharacter(folder))
    return false;
  const std::string path = normalizePath(trimBlanks(folder));
  if (path.size() < 3 || path.front() != '/')
    return false;
  const std::shared_ptr<DiskSystem> system = currentSystem();
  // Measured where the folder will really be made: a ".." after a name that does not exist yet
  // leads elsewhere than the nearest existing parent of the text.
  const std::string resolved = system->canonicalPath(path);
  uint64_t bytes = 0;
  if (!system->availableBytes(resolved, bytes) || bytes == 0)
    return false;
  const std::string rest = trimBlanks(path.substr(1));
  if (rest.find_first_of("\\:*?\"<>|") != std::string::npos)
    return false;
  size_t start = 0;
  for (size_t slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/', start)) {
    if (trimBlanks(rest.substr(start, slash - start)).empty())
      return false;
    start = slash + 1;
  }
  return system->canFillFolder(resolved);
}

double freeSpaceMB(const std::string& path) {
  double megabytes = 0;
  return freeMegabytes(*currentSystem(), path, megabytes) ? megabytes : 0;
}

double usableFreeSpaceMB(const std::string& path) {
  const Lookup found = lookup();
  if (path.empty() || path.front() != '/')
    return 0;
  const MountEntry* mount = mountHolding(found.mounts, found.system->canonicalPath(path));
  if (mount && !isAccepted(mount->fsType))
    return 0;
  double megabytes = 0;
  return freeMegabytes(*found.system, path, megabytes) ? megabytes : 0;
}

bool isSsdDrive(const std::string& path) {
  const Lookup found = lookup();
  if (path.empty() || path.front() != '/')
    return false;
  const MountEntry* mount = mountHolding(found.mounts, found.system->canonicalPath(path));
  return mount && found.system->rotational(*mount) == 0;
}

std::string driveOf(const std::string& path) {
  const Lookup found = lookup();
  if (path.empty() || path.front() != '/')
    return std::string();
  const MountEntry* mount = mountHolding(found.mounts, found.system->canonicalPath(path));
  return mount ? withSlash(mount->mountPoint) : std::string();
}

std::string labelFromUdevName(const std::string& name) {
  std::string label;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned value = 0;
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3])) &&
        std::sscanf(name.c_str() + i + 2, "%2x", &value) == 1) {
      label += static_cast<char>(value);
      i += 3;
    } else {
      label += name[i];
    }
  }
  return label;
}

std::string volumeLabel(const std::string& path) {
  const Lookup found = lookup();
  if (path.empty() || path.front() != '/')
    return std::string();
  const MountEntry* mount = mountHolding(found.mounts, found.system->canonicalPath(path));
  return mount ? found.system->volumeLabel(*mount) : std::string();
}

std::vector<std::string> listFixedDrives() {
  const Lookup found = lookup();
  std::vector<std::string> roots;
  std::set<std::pair<unsigned, unsigned>> seen;
  for (const MountEntry& mount : found.mounts) {
    if (!isBlockDeviceSource(mount) || seen.count({mount.major, mount.minor}))
      continue;
    // A mount hidden by a later mount on the same point is not reachable.
    if (mountHolding(found.mounts, mount.mountPoint) != &mount)
      continue;
    if (found.system->isRemovable(mount))
      continue;
    const std::string root = rootOf(found, mount);
    if (root.empty())
      continue;
    seen.insert({mount.major, mount.minor});
    roots.push_back(root);
  }
  return roots;
}

double driveScore(const std::string& root, bool& isSsd) {
  isSsd = false;
  const Lookup found = lookup();
  double megabytes = 0;
  if (!freeMegabytes(*found.system, root, megabytes))
    return 0;
  const MountEntry* mount = mountHolding(found.mounts, found.system->canonicalPath(root));
  if (mount && !isAccepted(mount->fsType))
    return 0;
  isSsd = mount && found.system->rotational(*mount) == 0;
  if (isSsd && static_cast<long long>(megabytes) > kSsdBonusAboveMB)
    return megabytes * kSsdBonusFactor;
  return megabytes;
}

std::string bestInstallDrive(bool& isSsd) {
  isSsd = false;
  std::string bestRoot;
  double bestScore = -1;
  for (const std::string& root : listFixedDrives()) {
    bool ssd = false;
    const double score = driveScore(root, ssd);
    if (score > bestScore) {
      bestScore = score;
      bestRoot = root;
      isSsd = ssd;
    }
  }
  return bestRoot;
}

namespace {

// `path` is absolute and normalized (ends with '/').
bool isSystemPath(const std::string& path) {
  static const std::array<const char*, 9> kSystemFolders = {
      "/usr", "/etc", "/bin", "/sbin", "/boot", "/proc", "/sys", "/dev", "/run"};
  for (const char* system : kSystemFolders) {
    if (isUnder(path.substr(0, path.size() - 1), system))
      return true;
  }
  // /lib, /lib32, /lib64, /libx32
  const std::string first = path.substr(1, path.find('/', 1) - 1);
  return first == "lib" || first == "libx32" ||
         (first.size() > 3 && first.compare(0, 3, "lib") == 0 &&
          first.find_first_not_of("0123456789", 3) == std::string::npos);
}

}  // namespace

bool isSystemFolder(const std::string& folder) {
  const std::string path = normalizePath(trimBlanks(folder));
  if (path.front() != '/')
    return false;
  // The name as written counts as well: where /usr/local is a link out of /usr (image-based
  // systems), the folder the user named is still one the system manages.
  return isSystemPath(path) || isSystemPath(normalizePath(currentSystem()->canonicalPath(path)));
}

}  // namespace helper::disk
