// The game's icon: downloaded into the install folder's "data" folder as "<app name><ext>" and,
// when it is a PNG, JPEG or GIF, converted to "<app name>.ico" beside it, the icon the launcher
// shows. Failures only reach the log: a game without its icon still installs.
//
// Threads: any worker thread (downloads block).
#ifndef GAMEPKG_GAME_ICON_H_
#define GAMEPKG_GAME_ICON_H_

#include <functional>
#include <string>

namespace gamepkg {

// ".png", ".jpg" or ".gif" when the address ends with it, else ".ico" (a WebP among them: it is
// then stored under the icon's own name, unconverted).
std::string iconExtension(const std::string& iconUrl);

// Loads `picture` (format from its content) and writes it as a Windows icon to `icoPath`, scaled
// down to 256 pixels when larger. False, leaving no icon, when it cannot be read or written.
bool convertIconToIco(const std::string& picture, const std::string& icoPath);

// Downloads one address into a file; true on success.
using IconDownload = std::function<bool(const std::string& url, const std::string& path)>;
// Waits between attempts.
using Pause = std::function<void(unsigned ms)>;

// The default download: utility::CHttpDownloader::download2file, no resume.
bool downloadIconFile(const std::string& url, const std::string& path);

// The icon of `appName` from `iconUrl` into `<installPath>data/`: two download attempts 200 ms
// apart, then the conversion. Nothing happens for an address of 10 characters or fewer. True
// when "<app name>.ico" is there afterwards.
bool fetchGameIcon(const std::string& installPath,
                   const std::string& appName,
                   const std::string& iconUrl,
                   const IconDownload& download,
                   const Pause& pause);

// "<installPath>data/<appName>.ico".
std::string gameIconPath(const std::string& installPath, const std::string& appName);

}  // namespace gamepkg

#endif  // GAMEPKG_GAME_ICON_H_
