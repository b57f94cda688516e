#include "ui/skin_resources.h"

#include <algorithm>
#include <limits>

#include "log/log.h"
#include "system/file_handle.h"
#include "system/ufile.h"
#include "ui/resource_blob.h"
#include "ui/toolkit/resource_access.h"

namespace ui {

namespace {

enum class ReadResult { kRead, kMissing, kRefused };

// The whole file at `path` into `out`. kMissing when it cannot be opened; kRefused when it is
// empty, larger than `maxBytes` or could not be read to its end.
ReadResult readWholeFile(const std::string& path, uint64_t maxBytes, std::string& out) {
  FileHandle file;
  if (!file.openForRead(path))
    return ReadResult::kMissing;
  if (file.size() == 0 || file.size() > maxBytes)
    return ReadResult::kRefused;
  std::string data(static_cast<size_t>(file.size()), '\0');
  size_t done = 0;
  while (done < data.size()) {
    size_t got = file.read(data.data() + done, data.size() - done);
    if (got == 0)
      return ReadResult::kRefused;
    done += got;
  }
  out = std::move(data);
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
    readWholeFile(path, std::numeric_limits<uint64_t>::max(), data);
    return data;
  }
  if (!resourcePath_.empty() &&
      readWholeFile(resourcePath_ + path, std::numeric_limits<uint64_t>::max(), data) ==
          ReadResult::kRead)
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
