// Private-profile (INI) files: string values by section and key.
//
// Files are UTF-8 (BOM allowed and kept), read with LF or CRLF line ends, written with LF.
// Names match case-insensitively (ASCII), blanks around names and values are ignored, a value
// in matching quotes reads without them; the first matching section, and in it the first
// matching key, wins. A rewrite changes only the lines it must.
//
// Any thread, any process: writers serialise on a lock of the file and replace it atomically
// (system/locked_file.h), so concurrent writers of different keys lose nothing and readers
// never see a half-written file. Files larger than kMaxFileBytes are ignored by reads and
// refused by writes (each with a log line), never cut.
#ifndef SYSTEM_PROFILE_H_
#define SYSTEM_PROFILE_H_

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "system/ini_document.h"

namespace utility::profile {

inline constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

// The value, else `defaultValue`; either is cut to at most `maxChars` - 1 characters (the
// room a buffer of `maxChars` leaves beside its terminator), counted in UTF-8 characters and
// never cut inside one. A value ends at its first NUL byte. A missing, unreadable or oversized
// file reads as empty.
std::string readString(const std::string& file,
                       std::string_view section,
                       std::string_view key,
                       std::string_view defaultValue,
                       std::size_t maxChars);

// Sets the value, creating a missing file but never its folder. False (with a log line) when
// the folder is missing, the file cannot be written, or a name or the value cannot be stored:
// values and names hold no line breaks or NUL bytes, see IniDocument::is...Valid. A value that
// reading would otherwise alter (outer blanks, outer quotes) is written in double quotes, so it
// reads back exactly.
bool writeString(const std::string& file,
                 std::string_view section,
                 std::string_view key,
                 std::string_view value);

// Remove a key (its line in the first matching section) / a section (the first matching one,
// with all its lines). True also when there was nothing to remove; a missing file is not
// created. False when the file could not be rewritten.
bool deleteKey(const std::string& file, std::string_view section, std::string_view key);
bool deleteSection(const std::string& file, std::string_view section);

// The machinery under the functions above, for stores built on profile files.
//
// Parses the file into `document`. Returns 0 or an errno value (ENOENT: missing, EFBIG: over
// kMaxFileBytes); logs every failure but a missing file.
int loadDocument(const std::string& file, IniDocument& document);

// Locks the file, parses it, runs `edit` and, when `edit` returns true, replaces the file with
// the edited document. A missing file is created with `mode` when `create` is set; otherwise a
// missing file is ENOENT and `edit` does not run. Returns 0 or an errno value, logged.
enum class CreateFile { kYes, kNo };
int editDocument(const std::string& file,
                 CreateFile create,
                 mode_t mode,
                 const std::function<bool(IniDocument&)>& edit);

}  // namespace utility::profile

#endif  // SYSTEM_PROFILE_H_
