// Skin and language resources: the resource folder on disk, the skin archive linked into the
// executable, the multi-language table, and the reads the UI toolkit makes through them.
//
// One process-wide instance (SkinResources::instance()) is filled by initSkin() at start-up,
// before any window exists, and used on the UI thread only afterwards. Tests make their own
// instances and give initSkin the folder and archive bytes to use.
#ifndef UI_SKIN_RESOURCES_H_
#define UI_SKIN_RESOURCES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/multi_language_table.h"
#include "ui/skin_archive.h"

namespace ui {

// What initSkin reads from. The real start-up takes the executable's folder and the linked
// archive (resource 129); tests pass a temporary folder and archive bytes of their own.
struct SkinSources {
  // Folder of the executable, ending with '/'; the resource folder is this + "skin/".
  std::string executableFolder;
  // The 7z skin archive; empty when there is none (reads then depend on the disk alone).
  // Only read during initSkin.
  std::string_view archive;
};

class SkinResources {
 public:
  // The multi-language table on disk is read only up to this size.
  static constexpr uint64_t kMaxLanguageTableBytes = 4u << 20;
  static constexpr char kLanguageTableName[] = "multi_language.tsv";

  static SkinResources& instance();

  // Language "zh_CN" (also the default for an empty current language), resource folder
  // executableFolder + "skin/", then the archive and the multi-language table.
  void initSkin(const SkinSources& sources);

  // The bytes of a skin file, picture or language file; empty when there is none.
  // A relative name is first tried in the resource folder (a non-empty file there overrides
  // the archive entry), then in the archive; '\' counts as '/'. A name starting with '/' is
  // absolute and read from disk only.
  std::string readResource(const std::string& name) const;

  // Where texts missing from the multi-language table are looked up next (the downloader
  // language file, whose keys the table lacks), so that a user never sees a raw key.
  void setSecondaryTexts(std::function<std::optional<std::string>(const std::string&)> lookup) {
    secondary_ = std::move(lookup);
  }

  // The text of a language key: the table, then the secondary texts; a key missing from both
  // is stored as its own text and returned.
  std::string getText(const std::string& key);
  // The text of a language key, when the table or the secondary texts have it (for "@" texts,
  // which stay as written when the key is missing).
  std::optional<std::string> findText(const std::string& key) const;

  const std::string& resourcePath() const { return resourcePath_; }
  // The language column in use: the current language, or the default when that is empty.
  const std::string& language() const;
  const SkinArchive& archive() const { return archive_; }

 private:
  // Fills the table from the resource folder's file when one exists there, else from the
  // archive's copy. True when a table was taken.
  bool loadMultiLanguage();

  std::string currentLanguage_;
  std::string defaultLanguage_;
  std::string resourcePath_;
  SkinArchive archive_;
  MultiLanguageTable texts_;
  std::function<std::optional<std::string>(const std::string&)> secondary_;
};

// The start-up entry, before any window: SkinResources::instance().initSkin with the folder of
// /proc/self/exe and the linked skin archive; then the toolkit reads its files through
// readResource and resolves "@" texts through findText.
void initSkin();
// Shorthands for the process-wide instance.
std::string readResource(const std::string& name);
std::string getText(const std::string& key);

}  // namespace ui

#endif  // UI_SKIN_RESOURCES_H_
