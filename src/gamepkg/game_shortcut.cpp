/*
 * Creates the game's desktop and menu launchers, checks the emulator's package list, and starts
 * the emulator with the argument the launch fields select. Every path is built by appending to
 * installPath, so it must end in a separator. createApkShortCut also records the launcher name in
 * data.ini. startWithGameArgument writes the mini-program file before asking the model to run the
 * player, and a failed write is only logged.
 */
#include "gamepkg/game_shortcut.h"

#include <glib.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <vector>

#include "gamepkg/game_icon.h"
#include "gamepkg/game_names.h"
#include "log/log.h"
#include "model/emulator_files.h"
#include "model/qx_downloader_model.h"
#include "model/split_string.h"
#include "system/glib_ptr.h"
#include "system/locked_file.h"
#include "system/profile.h"
#include "system/shortcut.h"
#include "system/ufile.h"

namespace gamepkg {
namespace {

constexpr char kSettingSection[] = "setting";
constexpr size_t kShortcutListChars = 8192;
// The emulator's list of installed packages: one name a line, far below this.
constexpr size_t kMaxAppsListBytes = 16u << 20;

}  // namespace

void createApkShortCut(const std::string& installPath,
                       const std::string& appName,
                       const std::string& packageName) {
  const std::string icon = gameIconPath(installPath, appName);
  // Both checks come before any file is touched, so a refused name or a missing icon leaves the
  // launchers and data.ini unchanged.
  if (!isSafeAppName(appName) || !utility::ufile::fileExists(icon))
    return;
  KV_LOG("start create shortcut");
  const std::string player = installPath + emulator_files::kPlayerFile;
  const std::string arguments = "package=" + packageName;
  helper::disk::createShortcut(appName, icon, installPath, player, arguments);
  helper::disk::createMenuEntry(appName, icon, installPath, player, arguments);

  const std::string dataIni = installPath + "data/data.ini";
  // "shortcut" is overwritten on every call, even when the name is already in the list below.
  utility::profile::writeString(dataIni, kSettingSection, "shortcut", appName);
  // The list is read up to kShortcutListChars characters. An equal entry returns before writing,
  // so "a|b" plus "b" stays "a|b", while "a|b" plus "c" becomes "a|b|c".
  const std::string list = utility::profile::readString(dataIni, kSettingSection, "shortcutlist",
                                                        "", kShortcutListChars);
  if (!list.empty()) {
    for (const std::string& entry : splitString(list, "|")) {
      if (entry == appName)
        return;
    }
  }
  utility::profile::writeString(dataIni, kSettingSection, "shortcutlist",
                                list.empty() ? appName : list + "|" + appName);
}

void createApkShortCut(const QXDownloaderModel& model) {
  createApkShortCut(model.getInstallPath(), model.currentAppName(), model.currentPackageName());
}

bool isApkInstalled(const std::string& installPath, const std::string& packageName) {
  const std::string path = installPath + "data/apps.text";
  const utility::FileContent file = utility::readFileBounded(path, kMaxAppsListBytes);
  // A missing file is the normal not-installed case and is not logged; any other error is logged
  // and also counts as not installed.
  if (file.error != 0 && file.error != ENOENT)
    KV_LOG("%s unreadable: error %d", path.c_str(), file.error);
  return file.error == 0 && file.content.find(packageName) != std::string::npos;
}

std::string gameArgument(const std::string& package, const std::string& gameId) {
  // The "wx" prefix is checked first, so a mini-program ignores any game id.
  if (package.rfind("wx", 0) == 0)
    return "wxappid=" + package;
  if (!gameId.empty())
    return "downloadgameid=" + gameId + "|package=" + package;
  if (package.empty())
    return "";
  return "downloadpackage=" + package + "|package=" + package;
}

bool writeMiniProgramFile(const std::string& installPath,
                          const std::string& package,
                          const std::string& first,
                          const std::string& second) {
  if (!isSafeAppName(package))
    return false;
  const std::string text = package + "|" + first + "|" + second;
  glong written = 0;
  std::unique_ptr<gunichar2, utility::GFree> utf16(
      g_utf8_to_utf16(text.c_str(), static_cast<glong>(text.size()), nullptr, &written, nullptr));
  if (!utf16)
    return false;
  std::string bytes;
  // written counts UTF-16 code units; each unit goes out low byte then high byte, which gives
  // little-endian order.
  for (glong i = 0; i < written; ++i) {
    bytes.push_back(static_cast<char>(utf16.get()[i] & 0xff));
    bytes.push_back(static_cast<char>(utf16.get()[i] >> 8));
  }
  utility::ufile::makeDir(installPath + "data/");
  std::ofstream out(installPath + "data/" + package + ".txt", std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The result is the stream state after flushing, so a failed open or a failed write returns
  // false.
  return static_cast<bool>(out.flush());
}

bool startWithGameArgument(QXDownloaderModel& model) {
  const std::string& package = model.package();
  // A failed write is only logged; the player is still started with the argument.
  if (package.rfind("wx", 0) == 0 &&
      !writeMiniProgramFile(model.getInstallPath(), package, model.miniProgramPath(),
                            model.miniProgramQuery()))
    KV_LOG("mini-program file of %s not written", package.c_str());
  return model.runPlayer(gameArgument(package, model.gameId()));
}

}  // namespace gamepkg
