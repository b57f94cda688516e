// requestDownloadApk: asks the download-URL service which game this copy of the installer
// brings (the launch fileTag and openid), fetches its icon, and adds the game to the model's
// list. Runs in the background through the standard asynchronous launch; the model's
// the model observer's onGamePackageResult runs on the UI thread at the end in every case, with or
// without a new entry.
//
// The request: up to 3 posts, 4000 ms after the first failure and 9000 ms after the second.
// A reply that is not JSON, has a code other than 200, or names a package or an application
// that could write outside the install folder or reach a program as an option, adds nothing.
#ifndef GAMEPKG_DOWNLOAD_URL_REQUEST_H_
#define GAMEPKG_DOWNLOAD_URL_REQUEST_H_

#include <functional>
#include <string>
#include <vector>

#include "gamepkg/game_icon.h"
#include "model/game_package_info.h"

class QXDownloaderModel;

namespace gamepkg {

// The outside world of the request; an empty member takes the real one.
struct DownloadUrlEnvironment {
  // POSTs the JSON body; true when the exchange completed (default: KVCurlDownloader's
  // postRequestUtf8). Worker thread.
  std::function<bool(const std::string& url, const std::string& body, std::string& response)> post;
  // The waits between attempts, in milliseconds (default: sleeping). Worker thread.
  Pause pause;
  // The icon download (default: downloadIconFile). Worker thread.
  IconDownload downloadIcon;
  // Whether the run is ending: no further attempt starts then (default: never). Worker thread.
  std::function<bool()> stopped;
};

// What the request needs from the model, read on the UI thread when it starts.
struct DownloadUrlInput {
  std::string serviceUrl;  // the whole address of the service
  std::string fileTag;
  std::string openid;
  std::string installPath;
};

// The request's outcome: a game to add, or none.
struct DownloadUrlOutcome {
  bool found = false;
  GamePackageInfo entry;  // appName is the fileTag
  std::string iconUrl;
};

// The attempts, the reply rules and the icon, blocking; worker thread.
DownloadUrlOutcome fetchDownloadUrl(const DownloadUrlInput& input,
                                    const DownloadUrlEnvironment& environment);

// The service's address: [hosts] download_url_service + kDownloadUrlPath.
std::string downloadUrlServiceAddress();

// Starts fetchDownloadUrl in the background for the model's launch fields and install folder.
// On the UI thread afterwards: a found game is appended to gamePackages and becomes the model's
// current game, then the model observer's onGamePackageResult runs. UI thread; the model must
// outlive the run (the process-wide one does). False when no thread could be made (the callback
// then runs posted).
bool requestDownloadApk(QXDownloaderModel& model, DownloadUrlEnvironment environment = {});

}  // namespace gamepkg

#endif  // GAMEPKG_DOWNLOAD_URL_REQUEST_H_
