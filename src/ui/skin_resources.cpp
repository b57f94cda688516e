#include "ui/skin_resources.h"

#include <errno.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "log/log.h"
#include "system/locked_file.h"
#include "system/ufile.h"
#include "ui/resource_blob.h"
#include "ui/toolkit/resource_access.h"

namespace ui {

namespace {

enum class ReadResult { kRead, kMissing, kRefused };

// Skin pictures and language files are kilobytes; the bound keeps a wrong name (a disk image)
// from being read into memory.
constexpr std::size_t kMaxResourceBytes = 64u << 20;

// The whole file at `path` into `out`. kMissing when it cannot be opened (or is no regular
// file); kRefused when it is empty, larger than `maxBytes` or could not be read to its end.
ReadResult readWholeFile(const std::string& path, std::size_t maxBytes, std::string& out) {
  utility::FileContent file = utility::readFileBounded(path, maxBytes);
  if (file.error == EFBIG || file.error == EIO || (file.error == 0 && file.content.empty()))
    return ReadResult::kRefused;
  if (file.error != 0)
    return ReadResult::kMissing;
  out = std::move(file.content);
  return ReadResult::kRead;
}

}  // namespace

SkinResources& SkinResources::instance() {
  static SkinResources* resources = new SkinResources();  // lives until the process ends
  return *resources;
}

void SkinResources::initSkin(const SkinSources& sources) {
  currentLanguage_ = "zh_CN";
  defaultLanguage_ = "zh_CN";
  resourcePath_ =
      sources.executableFolder.empty() ? std::string() : sources.executableFolder + "skin/";
  archive_.load(sources.archive);
  KV_LOG("skin folder %s, archive %zu bytes, %zu files", resourcePath_.c_str(),
         sources.archive.size(), archive_.size());
  texts_.clear();
  loadMultiLanguage();
}

const std::string& SkinResources::language() const {
  return currentLanguage_.empty() ? defaultLanguage_ : currentLanguage_;
}

bool SkinResources::loadMultiLanguage() {
  std::string data;
  if (!resourcePath_.empty()) {
    switch (readWholeFile(resourcePath_ + kLanguageTableName, kMaxLanguageTableBytes, data)) {
      case ReadResult::kRead:
        return texts_.parse(data, language());
      case ReadResult::kRefused:
        // A file that is there but unusable hides the archive's copy too.
        KV_LOG("%s%s ignored", resourcePath_.c_str(), kLanguageTableName);
        return false;
      case ReadResult::kMissing:
        break;
    }
  }
  const std::string* packed = archive_.find(kLanguageTableName);
  if (!packed || packed->size() <= 10)
    return false;
  return texts_.parse(*packed, language());
}

std::string SkinResources::readResource(const std::string& name) const {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string data;
  if (!path.empty() && path[0] == '/') {
    readWholeFile(path, kMaxResourceBytes, data);
    return data;
  }
  if (!resourcePath_.empty() &&
      readWholeFile(resourcePath_ + path, kMaxResourceBytes, data) == ReadResult::kRead)
    return data;
  const std::string* packed = archive_.find(path);
  return packed ? *packed : std::string();
}

std::string SkinResources::getText(const std::string& key) {
  if (std::optional<std::string> found = findText(key))
    return *found;
  return texts_.getText(key);
}

std::optional<std::string> SkinResources::findText(const std::string& key) const {
  if (std::optional<std::string> found = texts_.find(key))
    return found;
  if (secondary_)
    return secondary_(key);
  return std::nullopt;
}

void initSkin() {
  SkinResources& resources = SkinResources::instance();
  resources.initSkin({utility::ufile::getModuleDir(), findResource(kSkinArchiveResourceId)});
  toolkit::setResourceReader(
      [&resources](const std::string& name) { return resources.readResource(name); });
  toolkit::setTextLookup([&resources](const std::string& key) { return resources.findText(key); });
}

std::string readResource(const std::string& name) {
  return SkinResources::instance().readResource(name);
}

std::string getText(const std::string& key) {
  return SkinResources::instance().getText(key);
}

}  // namespace ui
