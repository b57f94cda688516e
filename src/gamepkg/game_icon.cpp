/*
 * Fetches a game's icon into the install folder's data folder and turns it into the .ico the
 * launcher uses. fetchGameIcon picks the file's extension from the address and downloads with
 * retries through the given download and pause. It converts other pictures with gdk-pixbuf and
 * reports success by whether the .ico file exists at the end.
 */
#include "gamepkg/game_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "log/log.h"
#include "system/glib_ptr.h"
#include "system/ufile.h"
#include "transfer/http_downloader.h"

namespace gamepkg {
namespace {

constexpr size_t kMinIconUrlLength = 11;
constexpr int kIconAttempts = 2;
constexpr unsigned kIconRetryMs = 200;
// The largest side the ICO format stores.
constexpr int kMaxIcoSide = 256;

using PixbufPtr = utility::GObjectPtr<GdkPixbuf>;

}  // namespace

std::string iconExtension(const std::string& iconUrl) {
  // Only the last four characters count, case as given: "a/b.PNG" gives ".ico".
  const std::string tail = iconUrl.size() >= 4 ? iconUrl.substr(iconUrl.size() - 4) : "";
  if (tail == ".png" || tail == ".jpg" || tail == ".gif")
    return tail;
  return ".ico";
}

bool convertIconToIco(const std::string& picture, const std::string& icoPath) {
  utility::GErrorPtr error;
  PixbufPtr image(gdk_pixbuf_new_from_file(picture.c_str(), utility::GErrorOut(error)));
  if (!image) {
    KV_LOG("icon %s not readable: %s", picture.c_str(), utility::errorText(error));
    return false;
  }
  const int width = gdk_pixbuf_get_width(image.get());
  const int height = gdk_pixbuf_get_height(image.get());
  if (width > kMaxIcoSide || height > kMaxIcoSide) {
    // The longer side becomes 256 and the other keeps the ratio, at least 1 pixel: 1000 x 10
    // becomes 256 x 2.
    const double scale = static_cast<double>(kMaxIcoSide) / std::max(width, height);
    image.reset(gdk_pixbuf_scale_simple(image.get(), std::max(1, static_cast<int>(width * scale)),
                                        std::max(1, static_cast<int>(height * scale)),
                                        GDK_INTERP_BILINEAR));
    if (!image)
      return false;
  }
  if (!gdk_pixbuf_save(image.get(), icoPath.c_str(), "ico", utility::GErrorOut(error), nullptr)) {
    KV_LOG("icon %s not saved: %s", icoPath.c_str(), utility::errorText(error));
    // Removes whatever a failed save left, so no broken icon remains.
    utility::ufile::removeFile(icoPath);
    return false;
  }
  return true;
}

bool downloadIconFile(const std::string& url, const std::string& path) {
  utility::CHttpDownloader downloader;
  return downloader.download2file(url, path, nullptr, false);
}

std::string gameIconPath(const std::string& installPath, const std::string& appName) {
  return installPath + "data/" + appName + ".ico";
}

bool fetchGameIcon(const std::string& installPath,
                   const std::string& appName,
                   const std::string& iconUrl,
                   const IconDownload& download,
                   const Pause& pause) {
  // An address under 11 characters or an empty install path means no download at all.
  if (iconUrl.size() < kMinIconUrlLength || installPath.empty())
    return false;
  const std::string folder = installPath + "data/";
  utility::ufile::makeDir(folder);
  const std::string extension = iconExtension(iconUrl);
  const std::string path = folder + appName + extension;
  bool downloaded = false;
  for (int attempt = 0; attempt < kIconAttempts && !downloaded; ++attempt) {
    if (attempt > 0)
      pause(kIconRetryMs);
    KV_LOG("download game icon :%s", iconUrl.c_str());
    downloaded = download(iconUrl, path);
  }
  if (!downloaded)
    return false;
  // For ".ico" the download already wrote the final path; the conversion's own result is ignored
  // because the existence check below decides.
  if (extension != ".ico")
    convertIconToIco(path, gameIconPath(installPath, appName));
  return utility::ufile::fileExists(gameIconPath(installPath, appName));
}

}  // namespace gamepkg
