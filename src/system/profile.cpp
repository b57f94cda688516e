/*
 * Reads and edits INI files. loadDocument reads a file bounded by kMaxFileBytes and parses it.
 * editDocument locks the file, reads and parses it, and runs the caller's edit. It writes the
 * serialized result through the same lock only when the edit reports a change. readString,
 * writeString, deleteKey and deleteSection are built on these two. Errors travel as errno values,
 * and a missing file counts as success for the deletes.
 */
#include "system/profile.h"

#include <errno.h>

#include <optional>
#include <string>

#include "log/log.h"
#include "system/locked_file.h"

namespace utility::profile {

namespace {

// Ordinary files get rw for everyone the umask allows, like any file an editor creates.
constexpr mode_t kNewFileMode = 0666;

// UTF-8 continuation bytes have the form 10xxxxxx.
bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// At most `maxChars` - 1 whole UTF-8 characters, up to the first NUL.
std::string cutToBuffer(std::string_view text, std::size_t maxChars) {
  // Text after a NUL is dropped first, as a C string buffer would drop it.
  text = text.substr(0, text.find('\0'));
  if (maxChars == 0)
    return {};
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isContinuationByte(text[i]))
      continue;
    // Cuts before a lead byte, never inside a character. "héllo" with maxChars 3 keeps "hé", its
    // first three bytes; maxChars 1 gives an empty string.
    if (characters == maxChars - 1)
      return std::string(text.substr(0, i));
    ++characters;
  }
  return std::string(text);
}

}  // namespace

int loadDocument(const std::string& file, IniDocument& document) {
  const FileContent read = readFileBounded(file, kMaxFileBytes);
  if (read.error == EFBIG) {
    KV_LOG("%s is larger than %zu bytes, ignored", file.c_str(), kMaxFileBytes);
  } else if (read.error != 0 && read.error != ENOENT) {
    KV_LOG("read %s failed, error = %d", file.c_str(), read.error);
  }
  // On any error, including a missing file, `document` keeps its previous content, so callers fall
  // back to defaults.
  if (read.error == 0)
    document = IniDocument::parse(read.content);
  return read.error;
}

int editDocument(const std::string& file,
                 CreateFile create,
                 mode_t mode,
                 const std::function<bool(IniDocument&)>& edit) {
  int error = 0;
  const auto missing =
      create == CreateFile::kYes ? LockedFile::Missing::kCreate : LockedFile::Missing::kFail;
  const std::optional<LockedFile> locked = LockedFile::lock(file, missing, mode, error);
  if (!locked) {
    // A missing file is not logged when creation was not asked for, because the deletes treat it
    // as nothing to do.
    if (error != ENOENT || create == CreateFile::kYes) {
      KV_LOG("open %s failed, error = %d", file.c_str(), error);
    }
    return error;
  }
  std::string content;
  // The content is read under the lock, so no other editor can change it between this read and the
  // replace.
  error = locked->read(kMaxFileBytes, content);
  if (error == EFBIG) {
    KV_LOG("%s is larger than %zu bytes, not rewritten", file.c_str(), kMaxFileBytes);
    return error;
  }
  if (error != 0) {
    KV_LOG("read %s failed, error = %d", file.c_str(), error);
    return error;
  }
  IniDocument document = IniDocument::parse(content);
  // A false edit means nothing changed: the file is left untouched and the result is success.
  if (!edit(document))
    return 0;
  error = locked->replace(document.serialize());
  if (error != 0)
    KV_LOG("replace %s failed, error = %d", file.c_str(), error);
  return error;
}

std::string readString(const std::string& file,
                       std::string_view section,
                       std::string_view key,
                       std::string_view defaultValue,
                       std::size_t maxChars) {
  IniDocument document;
  std::optional<std::string> value;
  if (loadDocument(file, document) == 0)
    value = document.value(section, key);
  return cutToBuffer(value ? std::string_view(*value) : defaultValue, maxChars);
}

bool writeString(const std::string& file,
                 std::string_view section,
                 std::string_view key,
                 std::string_view value) {
  // Checked before any locking, so refused input never creates the file.
  if (!IniDocument::isSectionNameValid(section) || !IniDocument::isKeyNameValid(key) ||
      !IniDocument::isValueValid(value)) {
    KV_LOG("refused to write [%.*s] %.*s to %s: a name or the value cannot be stored",
           static_cast<int>(section.size()), section.data(), static_cast<int>(key.size()),
           key.data(), file.c_str());
    return false;
  }
  return editDocument(file, CreateFile::kYes, kNewFileMode, [&](IniDocument& document) {
           document.setValue(section, key, value);
           return true;
         }) == 0;
}

bool deleteKey(const std::string& file, std::string_view section, std::string_view key) {
  const int error = editDocument(file, CreateFile::kNo, kNewFileMode, [&](IniDocument& document) {
    return document.removeKey(section, key);
  });
  // A missing file already lacks the key, so it counts as success.
  return error == 0 || error == ENOENT;
}

bool deleteSection(const std::string& file, std::string_view section) {
  const int error = editDocument(file, CreateFile::kNo, kNewFileMode, [&](IniDocument& document) {
    return document.removeSection(section);
  });
  return error == 0 || error == ENOENT;
}

}  // namespace utility::profile
