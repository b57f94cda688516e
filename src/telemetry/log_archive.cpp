/*
 * Turns a list of log files into one combined log and then into a ZIP archive for upload.
 * writeCombinedLog creates the output, writes a framed header per source and lets copyTail copy
 * only the last bytes of that source. writeSingleEntryZip deflates one finished file into a
 * minizip archive, stamping the entry with dosDateTime. A unique_ptr with ZipCloser closes the
 * archive on every early return. The helpers keep no state between calls.
 */
#include "telemetry/log_archive.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include <zip.h>
#include <zlib.h>

#include "log/log.h"
#include "system/file_handle.h"

namespace telemetry {
namespace {

constexpr char kHeaderFrame[] = "====================";
// minizip's own default; zlib keeps it private.
constexpr int kDefaultMemLevel = 8;

// Both '/' and '\\' count as separators; with neither, the whole path comes back, so "a/b.log"
// gives "b.log" and "b.log" stays as it is.
std::string fileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot of the file name only, so "dir.v2/x.tar.gz" gives "x.tar", a name without a
// dot is kept whole and ".log" gives "".
std::string fileStem(const std::string& path) {
  std::string name = fileName(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    name.resize(dot);
  return name;
}

bool copyTail(FileHandle& from, uint64_t limit, FileHandle& to) {
  const uint64_t size = from.size();
  // Seeks to the last `limit` bytes: a 100000-byte file with limit 0xC000 (49152) starts at offset
  // 50848; a file no longer than the limit is copied from 0, and a limit of 0 copies nothing.
  const off_t start = size > limit ? static_cast<off_t>(size - limit) : 0;
  if (lseek(from.fd(), start, SEEK_SET) < 0)
    return false;
  char buffer[16384];
  size_t got = 0;
  // Copies in 16 KiB chunks until read returns 0, stopping at the first failed write.
  while ((got = from.read(buffer, sizeof(buffer))) > 0) {
    if (!to.write(buffer, got))
      return false;
  }
  return true;
}

// MS-DOS date and time: 7 bits of years since 1980, month, day; hour, minute, seconds / 2.
uLong dosDateTime(time_t when) {
  // gmtime_r makes the stamp UTC, not local time.
  struct tm parts {};
  gmtime_r(&when, &parts);
  const int year = parts.tm_year + 1900;
  if (year < 1980)
    return (1u << 21) | (1u << 16);  // the earliest the format holds, 1980-01-01 00:00
  // The years go in bits 25 and up, then month, day, hour and minute; seconds are halved, so
  // 14:30:58 packs its time half as (14 << 11) | (30 << 5) | 29, and an odd second loses one.
  return (static_cast<uLong>(year - 1980) << 25) | (static_cast<uLong>(parts.tm_mon + 1) << 21) |
         (static_cast<uLong>(parts.tm_mday) << 16) | (static_cast<uLong>(parts.tm_hour) << 11) |
         (static_cast<uLong>(parts.tm_min) << 5) | (static_cast<uLong>(parts.tm_sec) / 2);
}

// Closes with no global comment; only runs for archives still owned, so early returns in
// writeSingleEntryZip close the file.
struct ZipCloser {
  void operator()(void* zip) const { zipClose(static_cast<zipFile>(zip), nullptr); }
};
using ZipPtr = std::unique_ptr<void, ZipCloser>;

}  // namespace

bool writeCombinedLog(const std::string& combinedPath, const std::vector<LogSource>& sources) {
  FileHandle combined;
  if (!combined.create(combinedPath)) {
    KV_LOG_AS("telemetry::uploadLogFile", "cant open file %s", combinedPath.c_str());
    return false;
  }
  for (const LogSource& source : sources) {
    const std::string header =
        std::string(kHeaderFrame) + " " + fileStem(source.path) + " " + kHeaderFrame + "\r\n\n";
    combined.write(header.data(), header.size());
    FileHandle input;
    if (!input.openForRead(source.path)) {
      KV_LOG_AS("telemetry::uploadLogFile", "cant open file %s", source.path.c_str());
      continue;
    }
    copyTail(input, source.tailLimit, combined);
  }
  return true;
}

bool writeSingleEntryZip(const std::string& archivePath, const std::string& entryPath) {
  FileHandle input;
  struct stat st {};
  if (!input.openForRead(entryPath) || fstat(input.fd(), &st) != 0)
    return false;
  // APPEND_STATUS_CREATE makes a new archive at the path rather than adding to one.
  ZipPtr zip(zipOpen(archivePath.c_str(), APPEND_STATUS_CREATE));
  if (!zip)
    return false;
  zipFile handle = static_cast<zipFile>(zip.get());
  zip_fileinfo info{};
  // The entry is dated from the last-access time, not the modification time.
  info.dosDate = dosDateTime(st.st_atim.tv_sec);
  // Negative MAX_WBITS asks for raw deflate without a zlib header, which is what a ZIP entry
  // stores; raw flag 0 means minizip compresses the data itself.
  if (zipOpenNewFileInZip3(handle, fileName(entryPath).c_str(), &info, nullptr, 0, nullptr, 0,
                           nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                           kDefaultMemLevel, Z_DEFAULT_STRATEGY, nullptr, 0) != ZIP_OK)
    return false;
  char buffer[16384];
  size_t got = 0;
  bool ok = true;
  while (ok && (got = input.read(buffer, sizeof(buffer))) > 0)
    ok = zipWriteInFileInZip(handle, buffer, static_cast<unsigned>(got)) == ZIP_OK;
  // The entry is closed even after a failed write, and the earlier failure is kept in `ok`.
  ok = zipCloseFileInZip(handle) == ZIP_OK && ok;
  // release() hands the handle over so ZipCloser does not close it a second time; this close's
  // result is part of the answer.
  return zipClose(static_cast<zipFile>(zip.release()), nullptr) == ZIP_OK && ok;
}

}  // namespace telemetry
