// GamePackageInfo: one game (Android package) to bring after the emulator. Filled from the
// launch command line or the download-URL service. Texts are UTF-8; plain value type.
#ifndef MODEL_GAME_PACKAGE_INFO_H_
#define MODEL_GAME_PACKAGE_INFO_H_

#include <string>

struct GamePackageInfo {
  // The download description: address, Referer (sent when not empty), User-Agent (replaces
  // the default when not empty).
  std::string downloadUrl;
  std::string referer;
  std::string userAgent;
  std::string packageName;  // Android package id
  std::string appName;      // game name; also the package file's base name

  // Declared by the entry's producers' format but filled by none of them.
  std::string iconUrl;
  std::string resolution;
  std::string extraArgument;
  std::string gameId;
  bool emulatorDownloads = false;
  bool isXapk = false;
};

#endif  // MODEL_GAME_PACKAGE_INFO_H_
