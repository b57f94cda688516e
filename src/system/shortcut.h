// Desktop launchers: making one for the emulator or a game, an application-menu entry for a
// game, and finding the program an existing launcher starts (used to locate an earlier
// installation). Launchers are freedesktop ".desktop" files (keys Exec, Path, Icon).
//
// Threads: any thread. Nothing throws; failures are logged and returned.
#ifndef SYSTEM_SHORTCUT_H_
#define SYSTEM_SHORTCUT_H_

#include <string>

namespace helper::disk {

// The user's desktop folder ('/'-terminated): XDG_DESKTOP_DIR of user-dirs.dirs in the
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), else ~/Desktop. Empty when no home
// folder is known. An entry removed from the file while the process runs keeps its last value.
std::string desktopFolder();

// Writes "<desktop folder><name>.desktop" (an existing file of that name is replaced; the
// folder is made when missing) that runs `target` with `arguments` in `workFolder`, showing
// `icon`. `arguments` is one string split by shell quoting rules, as process start does. A name
// that is empty, "." or "..", or holds '/', is refused. Failures are logged only. The launcher
// is executable (0755 less the umask) and, where the desktop keeps file metadata (GVfs), marked
// trusted, which GNOME's desktop asks for before it starts a launcher; without that store it
// is written unmarked and the first failure is logged.
void createShortcut(const std::string& name,
                    const std::string& icon,
                    const std::string& workFolder,
                    const std::string& target,
                    const std::string& arguments);

// The user's application-menu folder ('/'-terminated): $XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share, with "applications/". Empty when no home folder is known.
std::string applicationsFolder();

// Entries of this program in the application menu carry this prefix, so that a game's name
// never takes the place of another application's entry.
inline constexpr char kMenuEntryPrefix[] = "korvane-";

// The launcher createShortcut makes, as the application-menu entry
// "<applicationsFolder()><kMenuEntryPrefix><name>.desktop" in the Game category (0644; missing
// folders are made 0700). The same name replaces its earlier entry. Names are refused as by
// createShortcut. False, logged, when nothing was written.
bool createMenuEntry(const std::string& name,
                     const std::string& icon,
                     const std::string& workFolder,
                     const std::string& target,
                     const std::string& arguments);

}  // namespace helper::disk

namespace utility::usystem {

// resolveShortcutFromFile results.
constexpr int kShortcutResolved = 0;
constexpr int kShortcutNotLauncher = static_cast<int>(0x80004005u);  // E_FAIL
constexpr int kShortcutNoTarget = 87;                                // ERROR_INVALID_PARAMETER

// Reads the program that the launcher file `path` starts (the first word of its Exec key,
// unquoted) into `target`. kShortcutNotLauncher when the name does not end with ".desktop"
// (any letter case) after at least one character; kShortcutNoTarget when the file cannot be
// read, is not a desktop entry, or names no program. `target` is changed only on success.
int resolveShortcutFromFile(const std::string& path, std::string& target);

}  // namespace utility::usystem

#endif  // SYSTEM_SHORTCUT_H_
