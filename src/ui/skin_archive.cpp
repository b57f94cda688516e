/*
 * Unpacks a 7z archive held in memory into a map from archive path to contents. Only named regular
 * files are kept, and each entry and the running total are bounded, so a false or missing size
 * header cannot grow memory without limit.
 */
#include "ui/skin_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

#include "log/log.h"

namespace ui {

namespace {

struct ArchiveReadFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

enum class EntryResult { kStored, kTooLarge, kFailed };

// Reads the current entry's data into `out`, never beyond `limit` bytes.
EntryResult readEntry(archive* reader, size_t limit, std::string& out) {
  char buffer[64 * 1024];
  for (;;) {
    la_ssize_t got = archive_read_data(reader, buffer, sizeof(buffer));
    if (got == 0)
      return EntryResult::kStored;
    if (got < 0)
      return EntryResult::kFailed;
    // Each chunk is checked against the room left before it is appended. Because out.size() never
    // exceeds limit, the subtraction cannot wrap.
    if (static_cast<size_t>(got) > limit - out.size())
      return EntryResult::kTooLarge;
    out.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

bool SkinArchive::load(std::string_view bytes) {
  files_.clear();
  if (bytes.empty())
    return false;
  ArchiveReader reader(archive_read_new());
  if (!reader)
    return false;
  archive_read_support_format_7zip(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    KV_LOG("open skin archive failed: %s", archive_error_string(reader.get()));
    return false;
  }
  size_t total = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF)
      return true;
    // A warning still gives a usable header, so only worse statuses end the load.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      KV_LOG("read skin archive failed: %s", archive_error_string(reader.get()));
      return false;
    }
    if (archive_entry_filetype(entry) != AE_IFREG)
      continue;
    const char* name = archive_entry_pathname(entry);
    if (!name || !*name)
      continue;
    // A declared oversize entry is skipped without reading it; an entry with no declared size is
    // caught while reading instead.
    if (archive_entry_size_is_set(entry) &&
        archive_entry_size(entry) > static_cast<la_int64_t>(kMaxEntryBytes)) {
      KV_LOG("skip skin file %s: %lld bytes", name,
             static_cast<long long>(archive_entry_size(entry)));
      continue;
    }
    std::string data;
    // The tighter of the per-entry bound and the total still allowed; for example, with 120 MiB
    // already stored, the next entry may read at most 8 MiB.
    size_t limit = std::min(kMaxEntryBytes, kMaxTotalBytes - total);
    switch (readEntry(reader.get(), limit, data)) {
      case EntryResult::kStored:
        total += data.size();
        files_[name] = std::move(data);
        break;
      case EntryResult::kTooLarge:
        KV_LOG("skip skin file %s: over %zu bytes", name, limit);
        // A limit below kMaxEntryBytes means the total bound was the tighter one, so the budget is
        // spent and the load stops. Otherwise only this entry was too big, and it is skipped.
        if (limit < kMaxEntryBytes)
          return false;
        break;
      case EntryResult::kFailed:
        KV_LOG("read skin file %s failed: %s", name, archive_error_string(reader.get()));
        return false;
    }
  }
}

const std::string* SkinArchive::find(const std::string& path) const {
  auto found = files_.find(path);
  return found == files_.end() ? nullptr : &found->second;
}

}  // namespace ui
