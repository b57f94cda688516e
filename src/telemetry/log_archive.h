// The two files of a log upload: the combined log (a header line and the tail of each source
// log, raw bytes) and the ZIP archive that carries it as its one entry.
//
// No shared state: the functions may run on any thread, but two calls must not write the same
// files at once (the log upload serialises its attempts for that).
#ifndef TELEMETRY_LOG_ARCHIVE_H_
#define TELEMETRY_LOG_ARCHIVE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace telemetry {

// How much of each source the combined log keeps, in bytes from the end of the file.
enum LogTailLimit : uint64_t {
  kOwnLogTailLimit = 0xC000,        // the downloader's own log
  kInstallerLogTailLimit = 0xC000,  // the emulator installer's log
  kRepairLogTailLimit = 0x4000,     // the emulator repairer's log
};

struct LogSource {
  std::string path;
  uint64_t tailLimit = 0;
};

// Writes `combinedPath` (created or truncated): for each source in order the line
// "==================== <file name without extension> ====================\r\n\n" and then the
// source's last `tailLimit` bytes (all of it when shorter). A source that cannot be read leaves
// only its header line. False, with nothing else done, when the combined log cannot be created.
bool writeCombinedLog(const std::string& combinedPath, const std::vector<LogSource>& sources);

// Writes `archivePath` as a ZIP archive holding one entry: the file `entryPath`, named by its
// file name without folder, Deflate at the default level, dated with the file's last-access
// time (UTC) as an MS-DOS date and time. No comment, no extra fields. False on any failure (a
// partial archive may be left behind).
bool writeSingleEntryZip(const std::string& archivePath, const std::string& entryPath);

}  // namespace telemetry

#endif  // TELEMETRY_LOG_ARCHIVE_H_
