// Folder, file and path helpers that the rest of the program uses instead of calling the
// system directly. Paths are UTF-8 with '/' separators; a "folder" result ends with '/'.
// Failures are logged under "utility::ufile::<operation>" (with errno) and returned as results;
// nothing throws. No shared state: every function may be called from any thread.
#ifndef SYSTEM_UFILE_H_
#define SYSTEM_UFILE_H_

#include <string>

namespace utility::ufile {

// Bits for moveFile; combine with '|'. The values match the ones callers know from
// MoveFileEx, so a flag value written to the log reads the same.
enum MoveFileFlags : unsigned {
  MOVEFILE_NONE = 0x0,
  // Replace an existing destination file; without it moveFile fails when the destination exists.
  MOVEFILE_REPLACE_EXISTING = 0x1,
  // Allow a move to another file system as copy and delete (regular files only).
  MOVEFILE_COPY_ALLOWED = 0x2,
};

// True for anything that exists at `path` (file, folder, or a symlink whose target exists).
bool fileExists(const std::string& path);

// Creates `path` and every missing parent (mode 0755 before the umask; 0700 for the user's
// configuration folder (getAppDataPath) and every folder below it). True when the folder exists
// afterwards, also when it already did (then nothing is logged, and its mode is left alone).
bool makeDir(const std::string& path);

// Renames `source` to `destination`. With MOVEFILE_COPY_ALLOWED a move across file systems
// copies the regular file into place (through a temporary file beside the destination, so a
// failed copy never leaves a partial destination) and then deletes the source.
bool moveFile(const std::string& source, const std::string& destination, unsigned flags);

// Deletes one file (or symlink); folders are not removed.
bool removeFile(const std::string& path);

// Deletes `folder` with everything in it and returns whether the folder itself is gone.
// Entries that cannot be deleted are logged and skipped. A symlink inside the tree is deleted
// as an entry and never followed; `folder` itself being a symlink is not followed either.
bool removeDir(const std::string& folder);

// The user's home folder without a trailing '/': $HOME when it is an absolute path, else the
// user database's entry; empty when neither is known. Not g_get_home_dir(): GLib caches the first
// answer for the whole process, and tests (and a run that fixes up HOME) change it afterwards.
std::string homeFolder();

// The folder of the running executable (from /proc/self/exe), ending with '/'; empty when
// the link cannot be read.
std::string getModuleDir();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config (the home folder from the user database when $HOME is unset).
// getAppDataPath has no trailing '/', getAppDataDir ends with '/'. Empty when no home is known.
// Not g_get_user_config_dir(): GLib caches it for the process, as it does the home folder.
std::string getAppDataPath();
std::string getAppDataDir();

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache (the
// home folder from the user database when $HOME is unset); no trailing '/'. Empty when no home
// is known. Not g_get_user_cache_dir(), which GLib caches for the process.
std::string getCacheFolder();

// Everything up to and including the last '/' (or, when there is none, the last '\') after
// one trailing separator has been removed. Empty when the path has at most one character or
// no separator. "/a/b/" and "/a/b" both give "/a/"; "/a/f.txt" gives "/a/".
std::string getParentDir(const std::string& path);

}  // namespace utility::ufile

#endif  // SYSTEM_UFILE_H_
