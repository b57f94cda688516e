/*
 * Maps a registry-style API onto INI hive files: hivePath picks the file of a root, normalisedPath
 * turns a sub-key into a section name, and values are keys of that section. RegRegOpen and
 * RegCreate check or add the section and record root, path and access in m_hKey, the only state an
 * object keeps. RegRead and RegWrite load the hive anew on every call, so edits by other processes
 * are seen, and toResult turns errno values from the profile functions into Windows codes.
 */
#include "system/reg_key.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "log/log.h"
#include "system/ini_document.h"
#include "system/profile.h"
#include "system/ufile.h"

namespace utility {

namespace {

// Windows code for a full disk, the result toResult gives for ENOSPC and EDQUOT.
constexpr long ERROR_DISK_FULL = 112;
// KEY_READ (0x20019) already holds the KEY_QUERY_VALUE bit, so a created key can be both read and
// written.
constexpr RegSam kCreateAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr char kSeparator = '\\';

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The user's hive is private to the user, as the user's registry is; the machine's is readable
// by everyone.
mode_t folderMode(RootKey root) {
  return root == HKEY_CURRENT_USER ? 0700 : 0755;
}
mode_t fileMode(RootKey root) {
  return root == HKEY_CURRENT_USER ? 0600 : 0644;
}

// Any other errno, such as EACCES, or EFBIG for an oversized hive, reads as access denied.
long toResult(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Creates every missing folder of `path`'s parent chain. Returns 0 or an errno value.
int makeParentFolders(const std::string& path, mode_t mode) {
  // Starts at index 1 so the leading slash of an absolute path yields no empty folder name; only
  // text before each slash is made, never the file itself. For /a/b/h.ini it makes /a then /a/b,
  // passing over folders that already exist.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
      return errno;
  }
  return 0;
}

// "\Software\kv\" and "Software\kv" name the same key.
std::string normalisedPath(const std::string& subKey) {
  std::string_view path = trimIniBlanks(subKey);
  while (!path.empty() && path.front() == kSeparator)
    path.remove_prefix(1);
  while (!path.empty() && path.back() == kSeparator)
    path.remove_suffix(1);
  return std::string(path);
}

bool keyExists(const IniDocument& hive, const std::string& path) {
  // The empty path is the root key and exists even in an empty hive.
  return path.empty() || hive.hasSection(path) || hive.hasSectionBelow(path, kSeparator);
}

}  // namespace

RegKey::~RegKey() {
  Close();
}

// Reads the environment on every call, so a changed variable takes effect at the next open, read
// or write. Empty only for HKEY_CURRENT_USER when no app data folder is known, which callers
// report as ERROR_ACCESS_DENIED.
std::string RegKey::hivePath(RootKey root) {
  if (root == HKEY_LOCAL_MACHINE) {
    const std::string named = environment("KV_REGISTRY_HKLM");
    return named.empty() ? "/var/lib/kvregistry/HKEY_LOCAL_MACHINE.ini" : named;
  }
  const std::string named = environment("KV_REGISTRY_HKCU");
  if (!named.empty())
    return named;
  const std::string config = ufile::getAppDataPath();
  if (config.empty())
    return {};
  return config + "/kvregistry/HKEY_CURRENT_USER.ini";
}

long RegKey::RegRegOpen(RootKey root, const std::string& subKey, RegSam access) {
  Close();
  const std::string hive = hivePath(root);
  const std::string path = normalisedPath(subKey);
  // Access denied remains the answer for an empty hive path and for load failures other than a
  // missing file.
  long result = ERROR_ACCESS_DENIED;
  if (!path.empty() && !IniDocument::isSectionNameValid(path)) {
    result = ERROR_FILE_NOT_FOUND;  // no key of that name can exist
  } else if (!hive.empty()) {
    IniDocument document;
    const int error = profile::loadDocument(hive, document);
    if (error == 0) {
      result = keyExists(document, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    } else if (error == ENOENT) {
      // A missing hive still has its root key, but nothing below it.
      result = path.empty() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    }
  }
  if (result != ERROR_SUCCESS) {
    KV_LOG("open reg = %s, lastError = %ld", subKey.c_str(), result);
    return result;
  }
  // The access mask is kept as given; RegRead and RegWrite test its bits later.
  m_hKey = OpenKey{root, path, access};
  return ERROR_SUCCESS;
}

long RegKey::RegCreate(RootKey root, const std::string& subKey) {
  Close();
  const std::string hive = hivePath(root);
  const std::string path = normalisedPath(subKey);
  long result = ERROR_SUCCESS;
  if (!path.empty() && !IniDocument::isSectionNameValid(path)) {
    result = ERROR_INVALID_PARAMETER;
  } else if (hive.empty()) {
    result = ERROR_ACCESS_DENIED;
  } else if (const int error = makeParentFolders(hive, folderMode(root)); error != 0) {
    result = toResult(error);
  } else {
    result = toResult(profile::editDocument(hive, profile::CreateFile::kYes, fileMode(root),
                                            [&](IniDocument& document) {
                                              // Returning false leaves the file unwritten when the
                                              // root is meant or the section exists; a key implied
                                              // only by a sub-key still gets its own section.
                                              if (path.empty() || document.hasSection(path)) {
                                                return false;
                                              }
                                              document.addSection(path);
                                              return true;
                                            }));
  }
  if (result != ERROR_SUCCESS) {
    KV_LOG("create reg  lastError = %ld", result);
    return result;
  }
  m_hKey = OpenKey{root, path, kCreateAccess};
  return ERROR_SUCCESS;
}

long RegKey::RegRead(const char* name, std::string& value, std::size_t bufferBytes) {
  const std::string valueName = name ? name : "";
  if (!m_hKey) {
    KV_LOG("m_hKey is null, query reg = %s", valueName.c_str());
    return -1;
  }
  long result = ERROR_ACCESS_DENIED;
  std::optional<std::string> stored;
  // Without KEY_QUERY_VALUE the hive is not read and the result stays access denied; a missing
  // hive gives ERROR_FILE_NOT_FOUND through toResult.
  if ((m_hKey->access & KEY_QUERY_VALUE) != 0) {
    IniDocument document;
    const int error = profile::loadDocument(hivePath(m_hKey->root), document);
    result = toResult(error);
    if (error == 0) {
      stored = document.value(m_hKey->path, valueName);
      result = ERROR_FILE_NOT_FOUND;
    }
  }
  // With the default 1,024 bytes, a 1,023-byte value fits and a 1,024-byte one gives
  // ERROR_MORE_DATA.
  if (stored) {
    // The buffer holds the value and its terminating zero.
    result = stored->size() + 1 > bufferBytes ? ERROR_MORE_DATA : ERROR_SUCCESS;
  }
  if (result != ERROR_SUCCESS) {
    KV_LOG("read reg lastError = %ld", result);
    return result;
  }
  value = std::move(*stored);
  return ERROR_SUCCESS;
}

long RegKey::RegWrite(const char* name, const std::string& value) {
  const std::string valueName = name ? name : "";
  if (!m_hKey) {
    KV_LOG("m_hKey is null, query reg = %s", valueName.c_str());
    return -1;
  }
  long result = ERROR_SUCCESS;
  // The root key takes no values here: an empty path is refused as an invalid parameter, as are
  // names and values the INI form cannot store, before any lock is taken.
  if ((m_hKey->access & KEY_SET_VALUE) == 0) {
    result = ERROR_ACCESS_DENIED;
  } else if (m_hKey->path.empty() || !IniDocument::isKeyNameValid(valueName) ||
             !IniDocument::isValueValid(value)) {
    result = ERROR_INVALID_PARAMETER;
  } else {
    const OpenKey& key = *m_hKey;
    bool keyGone = false;
    // The hive is never created here: a missing hive means the key was deleted meanwhile.
    result = toResult(profile::editDocument(hivePath(key.root), profile::CreateFile::kNo,
                                            fileMode(key.root), [&](IniDocument& document) {
                                              // Checked under the lock, so a key another process
                                              // deleted after this one was opened is not brought
                                              // back by the write.
                                              keyGone = !keyExists(document, key.path);
                                              // Returning false leaves the file as it was and
                                              // editDocument reports success, which keyGone turns
                                              // into ERROR_FILE_NOT_FOUND below.
                                              if (keyGone)
                                                return false;
                                              document.setValue(key.path, valueName, value);
                                              return true;
                                            }));
    if (result == ERROR_SUCCESS && keyGone)
      result = ERROR_FILE_NOT_FOUND;
  }
  if (result != ERROR_SUCCESS) {
    KV_LOG("write reg 1 lastError = %ld", result);
    return result;
  }
  return ERROR_SUCCESS;
}

void RegKey::Close() {
  m_hKey.reset();
}

}  // namespace utility
