// Builds 7z archives in memory for tests of the skin archive reader.
#ifndef TESTS_UI_SEVEN_ZIP_FIXTURE_H_
#define TESTS_UI_SEVEN_ZIP_FIXTURE_H_

#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <string>

namespace testing_support {

// A 7z archive holding `files` (path -> bytes); `compression` is a libarchive 7zip
// compression name ("lzma1", "deflate", "store"). Empty when libarchive fails.
inline std::string make7z(const std::map<std::string, std::string>& files,
                          const char* compression = "lzma1") {
  std::string out;
  archive* writer = archive_write_new();
  bool ok =
      archive_write_set_format_7zip(writer) == ARCHIVE_OK &&
      archive_write_set_format_option(writer, "7zip", "compression", compression) == ARCHIVE_OK;
  auto write = [](archive*, void* client, const void* data, size_t size) -> la_ssize_t {
    static_cast<std::string*>(client)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
  };
  ok = ok && archive_write_open2(writer, &out, nullptr, write, nullptr, nullptr) == ARCHIVE_OK;
  for (const auto& [path, bytes] : files) {
    if (!ok)
      break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
         archive_write_data(writer, bytes.data(), bytes.size()) ==
             static_cast<la_ssize_t>(bytes.size());
    archive_entry_free(entry);
  }
  ok = archive_write_close(writer) == ARCHIVE_OK && ok;
  archive_write_free(writer);
  return ok ? out : std::string();
}

}  // namespace testing_support

#endif  // TESTS_UI_SEVEN_ZIP_FIXTURE_H_
