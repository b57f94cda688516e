// The game package as whole processes in the console: a game the download-URL service names and
// one from the command line are downloaded after the emulator, installed by the demo emulator's
// console tool and started; the service's game gets its launcher; a game that fails ends the run
// with its own status while the emulator still starts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/control_client.h"
#include "e2e/installer_run.h"
#include "support/eventually.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"

namespace {

using testing_support::readFile;

using testing_support::eventually;

// Runs the whole installer against local services that serve a game root written into a temporary
// folder, and checks what happens to a game package. A test may first register a game with the
// download-URL service through its control endpoint, then runs the installer with an install path.
// It then reads what the demo console and player leave in the install folder, and the launcher on
// the desktop. The player's start record is polled with eventually, because the player runs as its
// own process and may write after the installer exits.
class GamePackageTest : public testing::Test {
 protected:
  // folder_ is declared before services_ and run_, so it is built first and the game root can be
  // written into it; run_ then uses the finished services_.
  GamePackageTest() : services_({e2e::writeGameRoot(folder_.path()), {}}), run_(services_) {}
  // If the services did not come up, each test stops here instead of failing later on connection
  // errors.
  void SetUp() override { ASSERT_TRUE(services_.ok()); }

  void registerGame(const std::string& downloadUrl) {
    const std::string game =
        e2e::gameRegistration(downloadUrl, services_.httpsUrl("/game-icons/icon.png"));
    // The control endpoint answers exactly {"ok":true} once it has accepted the registration.
    ASSERT_EQ(
        e2e::controlRequest(services_.httpPort(), "POST", "/_control/download-url/games", game),
        R"({"ok":true})");
  }
  std::string playerRecord() const {
    // The demo player writes its start arguments here, one tab-separated line per start;
    // "package=" with nothing after it means it started without a game.
    return readFile(run_.installFolder() + "qxplayer.exe_started.txt");
  }

  testing_support::TempDir folder_;
  testing_support::KvServices services_;
  e2e::InstallerRun run_;
};

TEST_F(GamePackageTest, ServiceGameIsInstalledGetsItsLauncherAndStarts) {
  registerGame(services_.httpsUrl("/files/game/demo.apk"));
  std::string output;
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games"}, &output), 0) << output;

  const std::string folder = run_.installFolder();
  EXPECT_EQ(readFile(folder + "data/apps.text"), "com.demo.game\n");
  // The apk is saved under the service's launch name, korvane9, and handed to the console tool at
  // index 0 with --wait.
  EXPECT_NE(readFile(folder + "qxconsole.exe_started.txt")
                .find("\tinstallapk\t--index\t0\t--filename\t" + folder + "korvane9.apk\t--wait"),
            std::string::npos);
  const std::string launcher = readFile(run_.home() + "/Desktop/korvane9.desktop");
  EXPECT_NE(launcher.find("package=com.demo.game"), std::string::npos) << launcher;
  EXPECT_NE(launcher.find(folder + "data/korvane9.ico"), std::string::npos) << launcher;
  EXPECT_TRUE(eventually([&] {
    return playerRecord().find("\tpackage=com.demo.game\n") != std::string::npos;
  })) << playerRecord();
  EXPECT_NE(output.find("korvane9.desktop"), std::string::npos) << output;
  // The service was asked with the launch name and channel, compactly.
  const std::string answer = e2e::controlGet(services_.httpPort(), "/_control/download-url");
  // The stored request body is quoted inside the JSON answer, hence the escaped quotes; matching
  // it without spaces checks it was sent compactly.
  EXPECT_NE(answer.find(R"({\"appName\":\"korvane9\",\"openId\":406})"), std::string::npos)
      << answer;
}

TEST_F(GamePackageTest, CommandLineGameIsInstalledAndStarted) {
  std::string output;
  // The game spec is '|'-separated fields; its name field, cmdgame, names the saved apk.
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games",
                      "apkurl=" + services_.httpsUrl("/files/game/demo.apk") +
                          "|name=cmdgame|package=com.demo.game"},
                     &output),
            0)
      << output;
  EXPECT_EQ(readFile(run_.installFolder() + "data/apps.text"), "com.demo.game\n");
  EXPECT_TRUE(std::filesystem::exists(run_.installFolder() + "cmdgame.apk"));
  EXPECT_TRUE(eventually([&] {
    return playerRecord().find("\tpackage=com.demo.game\n") != std::string::npos;
  })) << playerRecord();
}

TEST_F(GamePackageTest, FailedGameDownloadEndsWithItsStatusAndTheEmulatorAlone) {
  registerGame(services_.httpsUrl("/files/game/missing.apk"));
  std::string output;
  // 20 is the failed game's status, returned even though the emulator itself installed.
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games"}, &output), 20) << output;
  EXPECT_FALSE(std::filesystem::exists(run_.installFolder() + "data/apps.text"));
  EXPECT_FALSE(std::filesystem::exists(run_.home() + "/Desktop/korvane9.desktop"));
  EXPECT_TRUE(eventually([&] { return playerRecord().find("\tpackage=\n") != std::string::npos; }))
      << playerRecord();
  EXPECT_NE(output.find("is not installed: its download failed"), std::string::npos) << output;
}

}  // namespace
