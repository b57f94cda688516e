// String values in the file-backed registry store.
//
// Each root is one hive file in INI form: HKEY_CURRENT_USER in
// "$XDG_CONFIG_HOME/kvregistry/HKEY_CURRENT_USER.ini" (else "~/.config/..."), HKEY_LOCAL_MACHINE
// in "/var/lib/kvregistry/HKEY_LOCAL_MACHINE.ini"; the environment variables KV_REGISTRY_HKCU
// and KV_REGISTRY_HKLM name other hive files. A key is the section named by its path
// ("Software\kv\qxplayer", backslash-separated, matched case-insensitively); a key also exists
// when a key below it does, as sub-keys imply their parents. Values are "name=value" lines.
// Hive files are edited with the locking and atomic replace of the profile functions, so
// processes sharing a hive lose no writes.
//
// There is one registry view: KEY_WOW64_64KEY and KEY_WOW64_32KEY are accepted and change
// nothing. Results are Windows error codes (ERROR_SUCCESS and the others below).
//
// Values hold any UTF-8 text but line breaks and NUL bytes: RegWrite refuses those with
// ERROR_INVALID_PARAMETER instead of storing a different text.
//
// One thread at a time per object; no shared state between objects.
#ifndef SYSTEM_REG_KEY_H_
#define SYSTEM_REG_KEY_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace utility {

enum RootKey {
  HKEY_CURRENT_USER,
  HKEY_LOCAL_MACHINE,
};

using RegSam = std::uint32_t;
inline constexpr RegSam KEY_QUERY_VALUE = 0x0001;
inline constexpr RegSam KEY_SET_VALUE = 0x0002;
inline constexpr RegSam KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr RegSam KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr RegSam KEY_NOTIFY = 0x0010;
inline constexpr RegSam KEY_WOW64_64KEY = 0x0100;
inline constexpr RegSam KEY_WOW64_32KEY = 0x0200;
inline constexpr RegSam KEY_READ = 0x20019;
inline constexpr RegSam KEY_WRITE = 0x20006;
inline constexpr RegSam KEY_ALL_ACCESS = 0xF003F;

inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_INVALID_PARAMETER = 87;
inline constexpr long ERROR_MORE_DATA = 234;

inline constexpr std::size_t kRegReadBufferBytes = 1024;

class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey();

  // Opens an existing key (closing any key open before). ERROR_FILE_NOT_FOUND when the key
  // does not exist, ERROR_ACCESS_DENIED when the hive cannot be read.
  long RegRegOpen(RootKey root, const std::string& subKey, RegSam access);
  // Opens the key with KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, creating it (and the
  // hive file and its folder) when missing.
  long RegCreate(RootKey root, const std::string& subKey);
  // Reads a string value as through a buffer of `bufferBytes` (1,024 unless the caller's value
  // may be longer): a value of `bufferBytes` bytes or more gives ERROR_MORE_DATA. `value`
  // changes only on success. -1 when no key is open.
  long RegRead(const char* name, std::string& value, std::size_t bufferBytes = kRegReadBufferBytes);
  // Writes a string value; ERROR_ACCESS_DENIED when the key was opened without KEY_SET_VALUE.
  // -1 when no key is open.
  long RegWrite(const char* name, const std::string& value);
  void Close();

  // The hive file of `root` as the environment names it now.
  static std::string hivePath(RootKey root);

 private:
  struct OpenKey {
    RootKey root;
    std::string path;
    RegSam access;
  };

  // The open key; empty when nothing is open.
  std::optional<OpenKey> m_hKey;
};

}  // namespace utility

#endif  // SYSTEM_REG_KEY_H_
