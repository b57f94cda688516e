// The game's launcher and the emulator's start with a game: the desktop launcher and menu entry
// that start the emulator straight into the game (recorded in the emulator's "data/data.ini"),
// whether the emulator already has a package ("data/apps.text"), and the start with the game the
// launch parameters name.
//
// Threads: createApkShortCut and isApkInstalled on any thread; startWithGameArgument on the UI
// thread (it reads the model's launch fields).
#ifndef GAMEPKG_GAME_SHORTCUT_H_
#define GAMEPKG_GAME_SHORTCUT_H_

#include <string>

class QXDownloaderModel;

namespace gamepkg {

// A launcher named `appName` on the desktop, and the same entry in the application menu (one
// per name, replaced on a new install), that runs "<installPath>qxplayer.exe
// package=<packageName>" with the converted icon; "data.ini" [setting] "shortcut" becomes the
// name and "shortcutlist" gains it ('|'-separated, no duplicates). Nothing at all when the name
// is empty or refused, or when the icon "<installPath>data/<appName>.ico" is missing.
void createApkShortCut(const std::string& installPath,
                       const std::string& appName,
                       const std::string& packageName);
// The same for the game the service named (the model's current application and package).
void createApkShortCut(const QXDownloaderModel& model);

// Whether "<installPath>data/apps.text" holds `packageName` anywhere (a plain substring); a
// missing file means no.
bool isApkInstalled(const std::string& installPath, const std::string& packageName);

// The emulator's argument for the launch package P and game id G: "wxappid=P" for a
// mini-program ("wx..."), "downloadgameid=G|package=P", "downloadpackage=P|package=P", or empty
// without either.
std::string gameArgument(const std::string& package, const std::string& gameId);

// The mini-program's description "<installPath>data/<package>.txt": "package|first|second" in
// UTF-16LE without byte-order mark or line end. False when it cannot be written.
bool writeMiniProgramFile(const std::string& installPath,
                          const std::string& package,
                          const std::string& first,
                          const std::string& second);

// Starts the emulator with gameArgument of the launch fields (writing the mini-program file
// first when there is one); runPlayer's result.
bool startWithGameArgument(QXDownloaderModel& model);

}  // namespace gamepkg

#endif  // GAMEPKG_GAME_SHORTCUT_H_
