#include "gamepkg/game_shortcut.h"

#include <glib.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "gamepkg/game_icon.h"
#include "gamepkg/game_names.h"
#include "log/log.h"
#include "model/emulator_files.h"
#include "model/qx_downloader_model.h"
#include "model/split_string.h"
#include "system/profile.h"
#include "system/shortcut.h"
#include "system/ufile.h"

namespace gamepkg {
namespace {

constexpr char kSettingSection[] = "setting";
constexpr size_t kShortcutListChars = 8192;

std::string readWholeFile(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  return found ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

}  // namespace

void createApkShortCut(const std::string& installPath,
                       const std::string& appName,
                       const std::string& packageName) {
  const std::string icon = gameIconPath(installPath, appName);
  if (!isSafeAppName(appName) || !utility::ufile::fileExists(icon))
    return;
  KV_LOG("start create shortcut");
  helper::disk::createShortcut(appName, icon, installPath,
                               installPath + emulator_files::kPlayerFile, "package=" + packageName);

  const std::string dataIni = installPath + "data/data.ini";
  utility::profile::writeString(dataIni, kSettingSection, "shortcut", appName);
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
  bool found = false;
  const std::string content = readWholeFile(installPath + "data/apps.text", found);
  return found && content.find(packageName) != std::string::npos;
}

std::string gameArgument(const std::string& package, const std::string& gameId) {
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
  gunichar2* utf16 =
      g_utf8_to_utf16(text.c_str(), static_cast<glong>(text.size()), nullptr, &written, nullptr);
  if (utf16 == nullptr)
    return false;
  std::string bytes;
  for (glong i = 0; i < written; ++i) {
    bytes.push_back(static_cast<char>(utf16[i] & 0xff));
    bytes.push_back(static_cast<char>(utf16[i] >> 8));
  }
  g_free(utf16);
  utility::ufile::makeDir(installPath + "data/");
  std::ofstream out(installPath + "data/" + package + ".txt", std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

bool startWithGameArgument(QXDownloaderModel& model) {
  const std::string& package = model.package();
  if (package.rfind("wx", 0) == 0 &&
      !writeMiniProgramFile(model.getInstallPath(), package, model.miniProgramPath(),
                            model.miniProgramQuery()))
    KV_LOG("mini-program file of %s not written", package.c_str());
  return model.runPlayer(gameArgument(package, model.gameId()));
}

}  // namespace gamepkg
