// The names a game brings from outside (the download-URL service, the launch command line):
// its application name becomes the package file's, the icon's and the launcher's base name, its
// package id an emulator argument. A server must not be able to write outside the install
// folder or slip an option into a program's arguments, so both are checked before use.
#ifndef GAMEPKG_GAME_NAMES_H_
#define GAMEPKG_GAME_NAMES_H_

#include <string>

namespace gamepkg {

// Refused: empty, a '/', "..", a leading '-', a control character, or '|' (the separator of
// the emulator's launcher list and launch arguments).
bool isSafeAppName(const std::string& name);

// An Android package id: letters, digits, '_' and '.', not beginning with '.' or '-' and
// without "..". Empty is refused too.
bool isSafePackageName(const std::string& name);

}  // namespace gamepkg

#endif  // GAMEPKG_GAME_NAMES_H_
