// A temporary user for model tests: HOME, XDG_CONFIG_HOME and both registry hives inside a
// fresh folder, the user's configuration folder with its "downloader" folder, and a fake mount
// table with one fixed solid-state drive (an ext4 file system mounted at "<temp>/disk") of
// `freeMB` megabytes. Restores the environment and the real disk facts when destroyed.
#ifndef TESTS_MODEL_MODEL_HOME_H_
#define TESTS_MODEL_MODEL_HOME_H_

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "system/disk.h"

namespace model_testing {

class FakeDisk final : public helper::disk::DiskSystem {
 public:
  FakeDisk(std::string mountInfo, uint64_t freeBytes)
      : mountInfo_(std::move(mountInfo)), freeBytes_(freeBytes) {}
  std::string mountInfo() const override { return mountInfo_; }
  bool availableBytes(const std::string&, uint64_t& bytes) const override {
    bytes = freeBytes_;
    return true;
  }
  int rotational(const helper::disk::MountEntry&) const override { return 0; }
  bool isRemovable(const helper::disk::MountEntry&) const override { return false; }

 private:
  std::string mountInfo_;
  uint64_t freeBytes_;
};

class ModelHome {
 public:
  explicit ModelHome(uint64_t freeMB = 20000) {
    saveAndSet("HOME", temp_.file("home"));
    saveAndSet("XDG_CONFIG_HOME", temp_.file("config"));
    // Game installs write menu entries; they must never reach the real user's menu folder.
    saveAndSet("XDG_DATA_HOME", temp_.file("home/.local/share"));
    saveAndSet("KV_REGISTRY_HKCU", temp_.file("hive/HKEY_CURRENT_USER.ini"));
    saveAndSet("KV_REGISTRY_HKLM", temp_.file("hive/HKEY_LOCAL_MACHINE.ini"));
    for (const char* folder : {"home/Desktop", "config/downloader", "hive", "disk"})
      std::filesystem::create_directories(temp_.file(folder));
    setMounts({"36 25 8:1 / " + diskRoot().substr(0, diskRoot().size() - 1) +
               " rw,relatime shared:1 - ext4 /dev/sdz1 rw"},
              freeMB);
  }
  ~ModelHome() {
    helper::disk::setDiskSystemForTesting(nullptr);
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }
  ModelHome(const ModelHome&) = delete;
  ModelHome& operator=(const ModelHome&) = delete;

  // Replaces the mount table (mountinfo lines); every file system has `freeMB` free.
  void setMounts(const std::vector<std::string>& lines, uint64_t freeMB) {
    std::string text;
    for (const std::string& line : lines)
      text += line + "\n";
    helper::disk::setDiskSystemForTesting(std::make_unique<FakeDisk>(text, freeMB * 1024 * 1024));
  }

  // `name` inside the temporary folder.
  std::string path(const std::string& name) const { return temp_.file(name); }
  // The fake drive's root, ending with '/'.
  std::string diskRoot() const { return temp_.file("disk/"); }
  std::string desktop() const { return temp_.file("home/Desktop/"); }
  std::string configDir() const { return temp_.file("config/"); }

 private:
  void saveAndSet(const char* name, const std::optional<std::string>& value) {
    const char* old = ::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }

  testing_support::TempDir temp_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace model_testing

#endif  // TESTS_MODEL_MODEL_HOME_H_
