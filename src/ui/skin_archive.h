// SkinArchive: the files of the skin archive (a 7z archive) held in memory, by archive path.
// Filled once at start-up on the UI thread, read-only afterwards; not locked.
#ifndef UI_SKIN_ARCHIVE_H_
#define UI_SKIN_ARCHIVE_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace ui {

class SkinArchive {
 public:
  // No archive file may unpack beyond these, whatever its header claims: a damaged or
  // hostile archive must not be able to exhaust memory. An entry over the first bound is
  // skipped; reaching the second ends the load with what was read so far.
  static constexpr size_t kMaxEntryBytes = 32u << 20;
  static constexpr size_t kMaxTotalBytes = 128u << 20;

  // Replaces the contents with every regular file of the 7z archive in `bytes` (the bytes
  // are not kept). Returns false when the archive could not be read to its end; the files
  // read before the failure stay. Empty bytes give an empty map and false.
  bool load(std::string_view bytes);

  // The file stored under `path` (exact, case-sensitive, '/' separators); null when absent.
  // The pointer stays valid until the next load.
  const std::string* find(const std::string& path) const;

  size_t size() const { return files_.size(); }
  const std::map<std::string, std::string>& files() const { return files_; }

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace ui

#endif  // UI_SKIN_ARCHIVE_H_
