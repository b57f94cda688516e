// The installer's settings: compiled defaults, optionally overridden by one INI file.
//
// The file is "settings.ini" beside the executable, or the file named by KV_SETTINGS. Every
// key has a compiled default, so the file is optional and may name any subset of the keys.
// A problem in the file (unreadable, a malformed line, an unknown section or key, a value that
// fails its form check) is reported as one line on stderr and in the log, naming the file and
// line, and the default stands for that key; loading never fails. Values of secret keys are
// never logged or printed, and no report quotes any value. The stderr line is in the run's
// language (system/text_translator.h), the log's in English.
//
// Every key is declared once, in the table in settings.cpp (section, key, default, secret
// flag, form check); the getters take the same section and key names.
//
// Thread safety: a Settings object is immutable once built; instance() is safe to call from
// any thread and loads the file at most once, on the first call. Start-up calls it after the
// log is running so that its reports reach the log too.
#ifndef SYSTEM_SETTINGS_H_
#define SYSTEM_SETTINGS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "system/locked_file.h"

namespace utility {

// The largest file a setting may name.
inline constexpr std::size_t kMaxNamedFileBytes = 4 * 1024 * 1024;

class Settings {
 public:
  enum class MissingFile {
    kSilent,  // the default file beside the executable is optional
    kReport,  // a file the user named must exist
  };

  // Compiled defaults only.
  Settings();

  // The process-wide settings: from KV_SETTINGS when set (a missing file is reported), else
  // from "settings.ini" in the executable's folder (a missing file is silent).
  static const Settings& instance();

  // The defaults overridden by the file at `path`.
  static Settings load(const std::string& path, MissingFile missing);

  // The content of the file a setting names ([tls] extra_ca_file, [package] trusted_publishers),
  // read through one descriptor: a regular file (a symbolic link to one is followed) of at most
  // kMaxNamedFileBytes. A FIFO or a device is never waited on, a folder or a larger file never
  // read. A file that cannot be used is reported as one line on stderr and in the log that names
  // the setting and the file. `error` is 0 or an errno value as readFileBounded gives it.
  // Any thread.
  static FileContent readNamedFile(std::string_view section,
                                   std::string_view key,
                                   const std::string& path);
  // Reports one line about a setting on stderr and in the log: "settings: [section] key: problem",
  // the problem being `format` (an English text marked with N_, system/text_marker.h) filled in
  // printf's way. The log gets it in English, stderr in the run's language.
  [[gnu::format(printf, 3, 4)]] static void reportProblem(std::string_view section,
                                                          std::string_view key,
                                                          const char* format,
                                                          ...);

  // A key's value as text. Empty (and a log line) for a key that is not declared.
  const std::string& getString(std::string_view section, std::string_view key) const;
  // A key's value as a decimal integer; 0 when the key is not declared or holds no integer.
  long long getInt(std::string_view section, std::string_view key) const;
  // A key's value as comma-separated decimal integers; empty when any item is no integer.
  std::vector<int> getIntList(std::string_view section, std::string_view key) const;

 private:
  // One value per row of the table, in table order.
  std::vector<std::string> values_;
};

}  // namespace utility

#endif  // SYSTEM_SETTINGS_H_
