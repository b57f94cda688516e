// Test program: reads its launch parameters as the installer does (own file name, then the
// command line in argv[1] when given) and prints what it found, one "field=value" per line.
// The reporter is not started; the device id is fixed.
#include <cstdio>

#include "model/config_imp.h"
#include "model/qx_downloader_model.h"
#include "system/settings.h"

int main(int argc, char** argv) {
  const utility::Settings settings;
  ConfigImp config("cn", settings);
  QXDownloaderModel::Environment environment;
  environment.deviceId = [] { return std::string("probe-device"); };
  environment.startReporter = [](const std::string&, const std::string&) {};
  environment.setReporterVersion = [](const std::string&) {};
  QXDownloaderModel model(config, environment);
  model.init(argc > 1 ? argv[1] : nullptr);

  std::printf("ownFileName=%s\n", model.getOwnFileName().c_str());
  std::printf("edition=%d\n", config.editionCode());
  std::printf("fileTag=%s\n", model.fileTag().c_str());
  std::printf("openid=%s\n", model.getOpenid().c_str());
  std::printf("package=%s\n", model.package().c_str());
  std::printf("gameId=%s\n", model.gameId().c_str());
  std::printf("fileFlag=%s\n", model.fileFlag().c_str());
  for (const GamePackageInfo& game : model.gamePackages()) {
    std::printf("game=%s|%s|%s\n", game.downloadUrl.c_str(), game.appName.c_str(),
                game.packageName.c_str());
  }
  return 0;
}
