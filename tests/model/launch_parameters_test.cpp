/*
 * Tests how init reads the launch: the module's file name, without folder and extension, is split
 * on '_' into a type token, an openid, a package, a game id and a flag, and an optional command
 * line may name one game to download. Every launch starts the reporter once with the final openid
 * and the device id. The helpers splitLaunchPairs and splitString are checked on their own, and a
 * probe binary, copied under two names, shows the same parsing in a real process.
 */
#include "model/qx_downloader_model.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "model/config_imp.h"
#include "model/model_home.h"
#include "model/split_string.h"
#include "support/log_capture.h"
#include "system/reg_key.h"
#include "system/settings.h"

// Passed to posix_spawn so that the probe inherits this process's environment.
extern char** environ;

namespace {

// Defaults match a name from which nothing can be read: edition 3 and empty pieces.
struct Launch {
  int edition = 3;
  std::string fileTag;
  std::string openid;
  std::string package;
  std::string gameId;
  std::string fileFlag;
};

struct NameCase {
  const char* path;
  Launch expected;
};

// An unrecognized token leaves the edition at 3; KORVANE64 still selects 2 even though
// editionCodeForToken is case-sensitive; and edition 4 falls back to an empty openid where edition
// 3 falls back to "999".
const NameCase kNames[] = {
    // Step 2 takes openid 12345, the name's second piece replaces it at the end.
    {"/opt/dl/korvane9_com.game.app_12345_678_1.exe",
     {3, "korvane9", "com.game.app", "com.game.app", "678", ""}},
    {"/opt/dl/korvane9_406.exe", {3, "korvane9", "406", "", "", ""}},
    {"/opt/dl/korvane9_406", {3, "korvane9", "406", "", "", ""}},
    // Three pieces: no package, no edition; edition 9's default openid, then piece two.
    {"/opt/dl/korvane64_com.game.app_12345.run", {3, "korvane64", "com.game.app", "", "", ""}},
    // Upper-case token, six pieces: flag "2".
    {"/opt/dl/KORVANE64_com.game.app_12345_678_2_x.run",
     {2, "KORVANE64", "com.game.app", "com.game.app", "678", "2"}},
    {"/opt/dl/korvane9_com.x.y_123_67_1_z.run", {3, "korvane9", "com.x.y", "com.x.y", "67", "1"}},
    // An empty second piece keeps the openid found by position.
    {"/opt/dl/korvane4__12345_x.run", {1, "korvane4", "12345", "", "", ""}},
    {"/opt/dl/korvane64x__12345_1.run", {3, "korvane64x", "12345", "", "", ""}},
    {"/opt/dl/korvane5(64)__12345_1.run", {5, "korvane5(64)", "12345", "", "", ""}},
    {"/opt/dl/korvane3__12345_1_3_x.run", {0, "korvane3", "12345", "", "1", ""}},
    // Openid candidates too short or not all digits are not taken.
    {"/opt/dl/korvane5__12_1.run", {4, "korvane5", "", "", "", ""}},
    {"/opt/dl/korvane5__12a45_1.run", {4, "korvane5", "", "", "", ""}},
    {"/opt/dl/korvane9__12_1.run", {3, "korvane9", "999", "", "", ""}},
    // Three digits are the shortest openid taken by position.
    {"/opt/dl/korvane5__123_1.run", {4, "korvane5", "123", "", "", ""}},
    // Package of 3 characters, non-digit game id, flag other than 1 or 2.
    {"/opt/dl/korvane9_abc_123_6a7_3_x.run", {3, "korvane9", "abc", "", "", ""}},
    // Lengths count characters: 3 of them in 9 bytes are still too short for a package.
    {"/opt/dl/korvane9_游戏包_123_67_1.run", {3, "korvane9", "游戏包", "", "67", ""}},
    // Blanks around pieces are trimmed.
    {"/opt/dl/ korvane4 _ pkg.name _ 555 _ 7.run", {1, "korvane4", "pkg.name", "pkg.name", "", ""}},
    {"/opt/d.l/korvane9.run", {3, "korvane9", "999", "", "", ""}},
    // No folder part: no name at all.
    {"korvane4_406.run", {3, "", "999", "", "", ""}},
};

class LaunchParametersTest : public testing::Test {
 protected:
  // Runs init as the installer would be started as `path` with `commandLine`.
  std::unique_ptr<QXDownloaderModel> launch(const std::string& path, const char* commandLine) {
    // A fresh config per launch, so an edition chosen by an earlier file name does not carry over.
    config_ = std::make_unique<ConfigImp>("cn", settings_);
    QXDownloaderModel::Environment environment;
    // The path is captured by value, since the model may ask for it after launch returns.
    environment.modulePath = [path] { return path; };
    environment.deviceId = [] { return std::string("device-1234567890-1234567890-12"); };
    // Each start is recorded as "openid/device", so a second start or a wrong openid shows in the
    // vector.
    environment.startReporter = [this](const std::string& openid, const std::string& device) {
      reporterStarts_.push_back(openid + "/" + device);
    };
    environment.setReporterVersion = [](const std::string&) {};
    auto model = std::make_unique<QXDownloaderModel>(*config_, environment);
    model->init(commandLine);
    return model;
  }

  model_testing::ModelHome home_;
  const utility::Settings settings_;
  std::unique_ptr<ConfigImp> config_;
  std::vector<std::string> reporterStarts_;
};

TEST_F(LaunchParametersTest, FileNameRules) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.path);
    reporterStarts_.clear();
    const auto model = launch(c.path, nullptr);
    EXPECT_EQ(config_->editionCode(), c.expected.edition);
    EXPECT_EQ(model->fileTag(), c.expected.fileTag);
    EXPECT_EQ(model->getOpenid(), c.expected.openid);
    EXPECT_EQ(model->package(), c.expected.package);
    EXPECT_EQ(model->gameId(), c.expected.gameId);
    EXPECT_EQ(model->fileFlag(), c.expected.fileFlag);
    // Without a command line no game is listed.
    EXPECT_TRUE(model->gamePackages().empty());
    EXPECT_EQ(reporterStarts_,
              std::vector<std::string>{c.expected.openid + "/device-1234567890-1234567890-12"});
  }
}

TEST_F(LaunchParametersTest, InitLogsAndLeavesTheEditionKeyAndRegistersWithTransfer) {
  testing_support::LogCapture log;
  {
    const auto model = launch("/opt/dl/korvane64_com.game.app_12345_678_1.run", nullptr);
    const std::string name = "QXDownloaderModel::init";
    EXPECT_TRUE(
        log.contains(name, "QXDownloaderModel::exe filename= korvane64_com.game.app_12345_678_1"))
        << log.text();
    EXPECT_TRUE(
        log.contains(name, "type: korvane64, package:com.game.app, openID:12345 gameID 678"));
    EXPECT_TRUE(log.contains(name, "openid is 12345, package is com.game.app"));

    utility::RegKey key;
    // Init leaves the registry key of the edition read from the name (64, so edition 2) behind
    // under HKEY_CURRENT_USER.
    EXPECT_EQ(key.RegRegOpen(utility::HKEY_CURRENT_USER, "Software\\tenwhirl\\Korvane64",
                             utility::KEY_READ),
              utility::ERROR_SUCCESS);

    EXPECT_FALSE(model->isQuitting());
    model->setQuitting();
    EXPECT_TRUE(model->isQuitting());
  }
}

TEST_F(LaunchParametersTest, CommandLineNamesOneGame) {
  const struct {
    const char* commandLine;
    std::vector<std::string> games;  // "url|name|package"
  } cases[] = {
      {"\"apkurl=https://h.test/a.apk|name=Game One|package=com.g.one\"",
       {"https://h.test/a.apk|Game One|com.g.one"}},
      {"ApkUrl = https://h.test/B.apk | NAME = Big Game | Package=Com.G",
       {"https://h.test/B.apk|Big Game|Com.G"}},
      {"apkurl=https://h.test/c.apk", {"https://h.test/c.apk||"}},
      {"apkurl=https://h.test/old.apk|apkurl=https://h.test/new.apk", {"https://h.test/new.apk||"}},
      {"name=Game|package=com.g|apkurl=", {}},
      {"apkurl", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    const auto model = launch("/opt/dl/korvane9_406.run", c.commandLine);
    std::vector<std::string> games;
    for (const GamePackageInfo& game : model->gamePackages()) {
      games.push_back(game.downloadUrl + "|" + game.appName + "|" + game.packageName);
      // The command line sets no referer or user agent, and it never marks a game as XAPK.
      EXPECT_TRUE(game.referer.empty() && game.userAgent.empty() && !game.isXapk);
    }
    EXPECT_EQ(games, c.games);
    EXPECT_EQ(model->getOpenid(), "406");
  }
}

TEST(LaunchPairsTest, QuotesAndKeys) {
  using Pairs = std::map<std::string, std::string>;
  // Five characters or fewer keep their quotes.
  EXPECT_EQ(splitLaunchPairs("\"a=b\""), (Pairs{{"\"a", "b\""}}));
  EXPECT_EQ(splitLaunchPairs("\"a=bc\""), (Pairs{{"a", "bc"}}));
  EXPECT_EQ(splitLaunchPairs("\"a=bcdef"), (Pairs{{"a", "bcdef"}}));
  // Characters, not bytes: five of them in seven bytes keep their quotes.
  EXPECT_EQ(splitLaunchPairs("\"a=游\""), (Pairs{{"\"a", "游\""}}));
  // Pieces without '=' or with an empty key are dropped, the text splits at the first '=', keys
  // are lower-cased, and the later k replaces " K = v1 ".
  EXPECT_EQ(splitLaunchPairs("x|=v| K = v1 |k=V2=3|noeq|"), (Pairs{{"k", "V2=3"}}));
  EXPECT_EQ(splitLaunchPairs("\"\""), (Pairs{}));
}

TEST(SplitStringTest, KeepsEmptyPiecesAndTrimsBlanksOnly) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(splitString("a_b_", "_"), (Pieces{"a", "b", ""}));
  // Only spaces are trimmed: in " a \t" the leading space goes, while the tab and the space before
  // it stay.
  EXPECT_EQ(splitString("_ a \t_", "_"), (Pieces{"", "a \t", ""}));
  EXPECT_EQ(splitString("abc", "_"), (Pieces{"abc"}));
  // Empty input and an empty separator both give no pieces.
  EXPECT_EQ(splitString("", "_"), Pieces{});
  EXPECT_EQ(splitString("a_b", ""), Pieces{});
}

// The installer is a renamed copy of one program: run the real thing under two names.
#ifdef KV_LAUNCH_PROBE_BIN
std::string runCapture(const std::string& program, const std::vector<std::string>& args) {
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except the write end, which dup2 places on its
  // stdout.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string output;
  char buffer[4096];
  ssize_t got = 0;
  // Reads only when the spawn worked, until end of file or an error.
  while (spawned == 0 && (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  // A failed spawn, an abnormal end or a non-zero exit gives a message that can never equal the
  // expected output.
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "failed to run " + program;
  }
  return output;
}

TEST(LaunchProbeTest, RenamedExecutableReadsItsOwnName) {
  model_testing::ModelHome home;
  const std::string game = home.path("korvane9_com.game.app_12345_678_1.run");
  const std::string plain = home.path("korvane9_406.run");
  // Both copies are the same binary; only the file name differs, and the name alone decides what
  // init parses.
  std::filesystem::copy_file(KV_LAUNCH_PROBE_BIN, game);
  std::filesystem::copy_file(KV_LAUNCH_PROBE_BIN, plain);

  EXPECT_EQ(runCapture(game, {}),
            "ownFileName=korvane9_com.game.app_12345_678_1\n"
            "edition=3\nfileTag=korvane9\nopenid=com.game.app\npackage=com.game.app\n"
            "gameId=678\nfileFlag=\n");
  // The second run also passes a command line, which adds a game line to the probe's output.
  EXPECT_EQ(runCapture(plain, {"\"apkurl=https://h.test/a.apk|name=Game|package=com.g\""}),
            "ownFileName=korvane9_406\n"
            "edition=3\nfileTag=korvane9\nopenid=406\npackage=\ngameId=\nfileFlag=\n"
            "game=https://h.test/a.apk|Game|com.g\n");
}
#endif

}  // namespace
