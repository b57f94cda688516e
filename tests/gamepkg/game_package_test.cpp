// The game package's rules without a network: the service's reply and its attempts, refused
// names, the icon, the launcher list, the mini-program file, the emulator's arguments and who
// takes over when.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "gamepkg/download_url_reply.h"
#include "gamepkg/download_url_request.h"
#include "gamepkg/game_hand_off.h"
#include "gamepkg/game_icon.h"
#include "gamepkg/game_names.h"
#include "gamepkg/game_progress_text.h"
#include "gamepkg/game_shortcut.h"
#include "model/config_imp.h"
#include "model/model_home.h"
#include "model/qx_downloader_model.h"
#include "model/ui_loop.h"
#include "support/file_util.h"
#include "support/model_observer_stub.h"
#include "system/profile.h"
#include "system/settings.h"
#include "system/shortcut.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;

// A complete game reply with code 200, an empty appIcon and both request headers; several tests
// script it as the service's answer.
constexpr char kGameReply[] =
    R"({"code":200,"msg":"ok","data":{"packageName":"com.demo.game","downloadUrl":"https://h/g.apk",)"
    R"("appIcon":"","requestHeader":{"referer":"https://ref/","user-agent":"UA/1"}}})";

// Each case pairs a reply text with its verdict and code. A code that is not a JSON number, even
// the string "200", reads as 0 with kErrorCode. A top-level array is an error code rather than
// non-JSON, and empty text is not JSON.
TEST(DownloadUrlReplyTest, RepliesReadByTheirRules) {
  struct Case {
    const char* text;
    gamepkg::DownloadUrlReply::Verdict verdict;
    int code;
  };
  using V = gamepkg::DownloadUrlReply::Verdict;
  const Case cases[] = {
      {kGameReply, V::kGame, 200},
      {R"({"code":500,"msg":"busy"})", V::kErrorCode, 500},
      {R"({"msg":"no code"})", V::kErrorCode, 0},
      {R"({"code":"200"})", V::kErrorCode, 0},
      {R"([1,2])", V::kErrorCode, 0},
      {"<html>garbage", V::kNotJson, 0},
      {"", V::kNotJson, 0},
  };
  for (const Case& c : cases) {
    const gamepkg::DownloadUrlReply reply = gamepkg::parseDownloadUrlReply(c.text);
    EXPECT_EQ(reply.verdict, c.verdict) << c.text;
    EXPECT_EQ(reply.code, c.code) << c.text;
  }
  // The referer and user agent are taken from data.requestHeader's "referer" and "user-agent"
  // members.
  const gamepkg::DownloadUrlReply game = gamepkg::parseDownloadUrlReply(kGameReply);
  EXPECT_EQ(game.packageName, "com.demo.game");
  EXPECT_EQ(game.downloadUrl, "https://h/g.apk");
  EXPECT_EQ(game.referer, "https://ref/");
  EXPECT_EQ(game.userAgent, "UA/1");
  // Missing strings read as empty.
  const gamepkg::DownloadUrlReply bare = gamepkg::parseDownloadUrlReply(R"({"code":200})");
  EXPECT_EQ(bare.verdict, V::kGame);
  EXPECT_EQ(bare.packageName, "");

  // openId is written as a number; "4o6" is not one and becomes 0, while an empty appName stays an
  // empty string.
  EXPECT_EQ(gamepkg::downloadUrlRequestBody("korvane9", "406"),
            R"({"appName":"korvane9","openId":406})");
  EXPECT_EQ(gamepkg::downloadUrlRequestBody("", "4o6"), R"({"appName":"","openId":0})");
}

// App names are refused when empty, when they hold path separators or '..' anywhere, a leading
// dash, tab, DEL or '|'; non-ASCII text and blanks are allowed. Package names also refuse a
// leading dot, blanks and quotes.
TEST(GameNamesTest, NamesThatCouldEscapeOrBecomeOptionsAreRefused) {
  for (const char* name : {"", "../x", "a/b", "-rf", "a..b", "tab\tname", "a|b", "\x7f"})
    EXPECT_FALSE(gamepkg::isSafeAppName(name)) << name;
  for (const char* name : {"korvane9", "我的游戏 2", "game-1.x"})
    EXPECT_TRUE(gamepkg::isSafeAppName(name)) << name;
  for (const char* name : {"", "../x", "-rf", ".hidden", "com..x", "com.a b", "com.a\"b"})
    EXPECT_FALSE(gamepkg::isSafePackageName(name)) << name;
  EXPECT_TRUE(gamepkg::isSafePackageName("com.demo.game_2"));
}

// The request's outside world, scripted: the replies of the posts in order (nullptr: the
// exchange fails), the pauses it asked for and the bodies it sent.
class ScriptedService {
 public:
  explicit ScriptedService(std::vector<const char*> replies) : replies_(std::move(replies)) {}
  gamepkg::DownloadUrlEnvironment environment(const std::string& iconBytes = "") {
    gamepkg::DownloadUrlEnvironment environment;
    environment.post = [this](const std::string&, const std::string& body, std::string& response) {
      bodies.push_back(body);
      // The index is the number of posts so far minus one, so the third post reads replies_[2]; a
      // nullptr there, or a post past the script's end, fails the exchange.
      const size_t index = bodies.size() - 1;
      if (index >= replies_.size() || replies_[index] == nullptr)
        return false;
      response = replies_[index];
      return true;
    };
    environment.pause = [this](unsigned ms) { pauses.push_back(ms); };
    // The icon download always reports success and writes iconBytes, empty by default, to whatever
    // path the request chose.
    environment.downloadIcon = [iconBytes](const std::string&, const std::string& path) {
      writeFile(path, iconBytes);
      return true;
    };
    return environment;
  }
  std::vector<std::string> bodies;
  std::vector<unsigned> pauses;

 private:
  std::vector<const char*> replies_;
};

class DownloadUrlRequestTest : public testing::Test {
 protected:
  // Builds the request input aimed at install/ under the fixture's home, with openId "406" and a
  // file tag that defaults to korvane9.
  gamepkg::DownloadUrlInput input(const std::string& fileTag = "korvane9") const {
    return {"https://service/external/download/getDownLoadUrl", fileTag, "406", folder_};
  }
  model_testing::ModelHome home_;
  // home_ is declared first, so it exists when this initializer calls home_.path.
  const std::string folder_ = home_.path("install/");
};

// Two failed posts are followed by the reply: the waits are 4000 then 9000 ms, and the first body
// carries the file tag and openId.
TEST_F(DownloadUrlRequestTest, AttemptsWaitFourThenNineSecondsAndTheThirdMaySucceed) {
  ScriptedService service({nullptr, nullptr, kGameReply});
  const gamepkg::DownloadUrlOutcome outcome =
      gamepkg::fetchDownloadUrl(input(), service.environment());
  EXPECT_TRUE(outcome.found);
  EXPECT_EQ(service.pauses, (std::vector<unsigned>{4000, 9000}));
  ASSERT_EQ(service.bodies.size(), 3u);
  EXPECT_EQ(service.bodies[0], R"({"appName":"korvane9","openId":406})");
  EXPECT_EQ(outcome.entry.appName, "korvane9");
  EXPECT_EQ(outcome.entry.packageName, "com.demo.game");
  EXPECT_EQ(outcome.entry.userAgent, "UA/1");

  // Here the fourth reply is never read: the request stops after three posts and does not wait
  // after the last failure, so there are still only two pauses.
  ScriptedService down({nullptr, nullptr, nullptr, kGameReply});
  EXPECT_FALSE(gamepkg::fetchDownloadUrl(input(), down.environment()).found);
  EXPECT_EQ(down.bodies.size(), 3u);
  EXPECT_EQ(down.pauses, (std::vector<unsigned>{4000, 9000}));
}

// Each case is posted exactly once: a bad code, garbage, an unsafe package name in the reply or an
// unsafe file tag all give no game and no retry.
TEST_F(DownloadUrlRequestTest, ErrorCodesGarbageAndDangerousNamesAddNoGame) {
  struct Case {
    const char* reply;
    const char* fileTag;
  };
  const Case cases[] = {
      {R"({"code":500,"msg":"busy"})", "korvane9"},
      {"garbage", "korvane9"},
      {R"({"code":200,"data":{"packageName":"../x","downloadUrl":"https://h/a.apk"}})", "korvane9"},
      {R"({"code":200,"data":{"packageName":"-rf","downloadUrl":"https://h/a.apk"}})", "korvane9"},
      {kGameReply, "-rf"},
      {kGameReply, ".."},
  };
  for (const Case& c : cases) {
    ScriptedService service({c.reply});
    EXPECT_FALSE(gamepkg::fetchDownloadUrl(input(c.fileTag), service.environment()).found)
        << c.reply << " " << c.fileTag;
    EXPECT_EQ(service.bodies.size(), 1u);
  }
  // folder_ is home/install/, so escaping through "../x" would reach home_.path("x"); its absence
  // shows that nothing was written there.
  EXPECT_FALSE(std::filesystem::exists(home_.path("x")));
}

TEST_F(DownloadUrlRequestTest, WebpIconIsKeptUnconvertedAndPngBecomesAnIco) {
  // The explicit length 16 keeps the embedded zero bytes; without it the string would stop at the
  // first one.
  const std::string webp = std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16) + "not really";
  ScriptedService service(
      {R"({"code":200,"data":{"packageName":"com.a","appIcon":"https://h/i/icon.webp"}})"});
  ASSERT_TRUE(gamepkg::fetchDownloadUrl(input(), service.environment(webp)).found);
  // The WebP picture is stored under the .ico name, byte for byte as it was downloaded.
  EXPECT_EQ(readFile(folder_ + "data/korvane9.ico"), webp);

  // A real PNG, made here, downloaded as the icon, converted and read back as an icon.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 300, 200);
  // A 300 by 200 RGBA picture filled with one colour is saved to an in-memory PNG, and the buffer
  // is copied into pngBytes before g_free.
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* png = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  const std::string pngBytes(png, size);
  g_free(png);
  ScriptedService pngService(
      {R"({"code":200,"data":{"packageName":"com.a","appIcon":"https://h/i/icon.png"}})"});
  ASSERT_TRUE(gamepkg::fetchDownloadUrl(input("game2"), pngService.environment(pngBytes)).found);
  // The downloaded PNG is kept as data/game2.png, and a converted data/game2.ico is written beside
  // it.
  EXPECT_EQ(readFile(folder_ + "data/game2.png"), pngBytes);
  GdkPixbufFormat* format =
      gdk_pixbuf_get_file_info((folder_ + "data/game2.ico").c_str(), nullptr, nullptr);
  ASSERT_NE(format, nullptr);
  gchar* formatName = gdk_pixbuf_format_get_name(format);
  EXPECT_STREQ(formatName, "ico");
  g_free(formatName);
  GdkPixbuf* icon = gdk_pixbuf_new_from_file((folder_ + "data/game2.ico").c_str(), nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 256);  // scaled to the format's largest side
  g_object_unref(icon);

  // An unreadable picture stays as it came and gives no icon.
  EXPECT_FALSE(gamepkg::convertIconToIco(folder_ + "data/korvane9.ico", folder_ + "data/x.ico"));
  // Converting the fake WebP fails and leaves no output file behind.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "data/x.ico"));
  // iconExtension keeps .jpg from the address but falls back to .ico for .jpeg.
  EXPECT_EQ(gamepkg::iconExtension("https://h/a.jpg"), ".jpg");
  EXPECT_EQ(gamepkg::iconExtension("https://h/a.jpeg"), ".ico");
}

TEST(GameShortcutTest, LauncherListGrowsWithoutDuplicatesAndNeedsTheIcon) {
  model_testing::ModelHome home;
  ::unsetenv("XDG_DATA_HOME");  // menu entries below the test's home
  const std::string folder = home.path("emu/");
  std::filesystem::create_directories(folder + "data");
  const std::string dataIni = folder + "data/data.ini";
  // Reads the |-separated shortcutlist from the [setting] section of data.ini, up to 8192
  // characters.
  auto list = [&] {
    return utility::profile::readString(dataIni, "setting", "shortcutlist", "", 8192);
  };
  const std::string menu = helper::disk::applicationsFolder();

  // No icon: no launcher, no menu entry and no settings.
  gamepkg::createApkShortCut(folder, "A", "com.a");
  EXPECT_FALSE(std::filesystem::exists(dataIni));
  EXPECT_FALSE(std::filesystem::exists(home.desktop() + "A.desktop"));
  EXPECT_FALSE(std::filesystem::exists(menu));

  for (const char* name : {"A", "B"})
    writeFile(folder + "data/" + name + ".ico", "icon");
  // The list keeps first-seen order and never repeats a name, whatever order the calls come in: A,
  // then A|B, then unchanged.
  gamepkg::createApkShortCut(folder, "A", "com.a");
  EXPECT_EQ(list(), "A");
  gamepkg::createApkShortCut(folder, "B", "com.b");
  EXPECT_EQ(list(), "A|B");
  gamepkg::createApkShortCut(folder, "B", "com.b");
  EXPECT_EQ(list(), "A|B");
  gamepkg::createApkShortCut(folder, "A", "com.a");
  EXPECT_EQ(list(), "A|B");
  EXPECT_EQ(utility::profile::readString(dataIni, "setting", "shortcut", "", 100), "A");
  // B's desktop launcher names the emulator program, the package argument and B's icon path.
  const std::string launcher = readFile(home.desktop() + "B.desktop");
  EXPECT_NE(launcher.find(folder + "qxplayer.exe"), std::string::npos) << launcher;
  EXPECT_NE(launcher.find("package=com.b"), std::string::npos) << launcher;
  EXPECT_NE(launcher.find(folder + "data/B.ico"), std::string::npos) << launcher;

  // One menu entry per game, whatever the number of installs, starting what the launcher does.
  std::vector<std::string> entries;
  // Four calls for two games leave exactly two prefixed entries in the applications folder.
  for (const auto& entry : std::filesystem::directory_iterator(menu))
    entries.push_back(entry.path().filename());
  std::sort(entries.begin(), entries.end());
  const std::string prefix = helper::disk::kMenuEntryPrefix;
  EXPECT_EQ(entries, (std::vector<std::string>{prefix + "A.desktop", prefix + "B.desktop"}));
  std::string target;
  // The menu entry resolves to the same qxplayer.exe as the launcher, and the call returns 0 here.
  ASSERT_EQ(utility::usystem::resolveShortcutFromFile(menu + prefix + "B.desktop", target), 0);
  EXPECT_EQ(target, folder + "qxplayer.exe");
}

// isApkInstalled is false while data/ is missing. With apps.text holding com.demo.game.full it is
// true for com.demo.game, so a listed line need not match the name whole, and it stays false for
// com.other.
TEST(GameShortcutTest, InstalledPackagesMiniProgramFileAndArguments) {
  model_testing::ModelHome home;
  const std::string folder = home.path("emu/");
  EXPECT_FALSE(gamepkg::isApkInstalled(folder, "com.a"));
  std::filesystem::create_directories(folder + "data");
  writeFile(folder + "data/apps.text", "com.demo.game.full\n");
  EXPECT_TRUE(gamepkg::isApkInstalled(folder, "com.demo.game"));
  EXPECT_FALSE(gamepkg::isApkInstalled(folder, "com.other"));

  // The mini-program file is data/<id>.txt in 16-bit little-endian text, each ASCII character
  // followed by a zero byte and the fields joined by '|'. wx123456 with two empty fields makes ten
  // characters, which is 20 bytes.
  ASSERT_TRUE(gamepkg::writeMiniProgramFile(folder, "wx123456", "", ""));
  EXPECT_EQ(readFile(folder + "data/wx123456.txt"),
            std::string("w\0x\0001\0002\0003\0004\0005\0006\0|\0|\0", 20));
  // A non-empty second field is written between the separators; the explicit lengths keep the zero
  // bytes in the expected strings.
  ASSERT_TRUE(gamepkg::writeMiniProgramFile(folder, "wx1", "页", ""));
  EXPECT_EQ(readFile(folder + "data/wx1.txt"), std::string("w\0x\0001\0|\0\x75\x98|\0", 12));

  struct Case {
    const char* package;
    const char* gameId;
    const char* argument;
  };
  // A package like wx123 gives only wxappid. Otherwise a game id gives downloadgameid and a
  // missing one gives downloadpackage, each followed by package, and an empty input gives empty
  // text.
  const Case cases[] = {
      {"wx123", "9", "wxappid=wx123"},
      {"com.a", "77", "downloadgameid=77|package=com.a"},
      {"com.a", "", "downloadpackage=com.a|package=com.a"},
      {"", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gamepkg::gameArgument(c.package, c.gameId), c.argument) << c.package;
  // The APK hand-off argument leaves apk= empty and names the package twice.
  EXPECT_EQ(gamepkg::apkHandOffArgument("com.a"),
            "apk=|show=true|package=com.a|downloadpackage=com.a");
}

TEST(GameProgressTextTest, LabelsSizesPercentAndInstallSteps) {
  // One game of one gets no count in its label; the second of three gets (2/3).
  EXPECT_EQ(gamepkg::gameDownloadLabel(1, 1), "正在下载游戏 ...");
  EXPECT_EQ(gamepkg::gameDownloadLabel(2, 3), "正在下载游戏 ... (2/3)");
  // 300 KB shows as 300KB and 12 MB as 12M; the total follows inside a colour tag.
  EXPECT_EQ(gamepkg::gameDownloadSizeMarkup(300 * 1024, 50 << 20), "300KB<c b8b8ba> / 50M</c>");
  EXPECT_EQ(gamepkg::gameDownloadSizeMarkup(12 << 20, 50 << 20), "12M<c b8b8ba> / 50M</c>");
  // A value of 0 stays 0, 1 and 2 of 100 both show 3, 50 stays 50, and a full 100 shows 99.
  EXPECT_EQ(gamepkg::gameDownloadPercent(0, 100), 0);
  EXPECT_EQ(gamepkg::gameDownloadPercent(1, 100), 3);
  EXPECT_EQ(gamepkg::gameDownloadPercent(2, 100), 3);
  EXPECT_EQ(gamepkg::gameDownloadPercent(50, 100), 50);
  EXPECT_EQ(gamepkg::gameDownloadPercent(100, 100), 99);

  // The steps start at 1 and the first tick jumps to 3. From 4, another 94 ticks reach 98, where
  // finished() holds and further ticks stay at 98.
  gamepkg::GameInstallSteps steps;
  EXPECT_EQ(steps.value(), 1);
  EXPECT_EQ(steps.tick(), 3);
  EXPECT_EQ(steps.tick(), 4);
  // ticks counts the two ticks already made; the 1000 bound keeps a counter that never finishes
  // from hanging the test.
  int ticks = 2;
  while (!steps.finished() && ticks < 1000) {
    steps.tick();
    ++ticks;
  }
  EXPECT_EQ(steps.value(), 98);
  EXPECT_EQ(ticks, 2 + 94);
  EXPECT_EQ(steps.tick(), 98);

  auto now = std::chrono::steady_clock::time_point();
  // The throttle reads time from the injected clock, so the test moves now by hand: 500 ms after a
  // shown value, 20 of 100 is held back.
  gamepkg::GameProgressThrottle throttle([&now] { return now; });
  EXPECT_TRUE(throttle.pass(10, 100));
  now += std::chrono::milliseconds(500);
  EXPECT_FALSE(throttle.pass(20, 100));
  EXPECT_TRUE(throttle.pass(100, 100));  // the end always shows
  now += std::chrono::milliseconds(1000);
  EXPECT_TRUE(throttle.pass(30, 100));
}

// Models started under a launch name, for the hand-off decisions.
class GameHandOffTest : public testing::Test {
 protected:
  // Each model sees itself started as /opt/dl/<launchName>, its reporter hooks do nothing, and it
  // is initialized and pointed at folder_ before use.
  std::unique_ptr<QXDownloaderModel> model(const std::string& launchName) {
    QXDownloaderModel::Environment environment;
    environment.modulePath = [launchName] { return "/opt/dl/" + launchName; };
    environment.deviceId = [] { return std::string("device"); };
    environment.startReporter = [](const std::string&, const std::string&) {};
    environment.setReporterVersion = [](const std::string&) {};
    auto made = std::make_unique<QXDownloaderModel>(config_, environment);
    made->init(nullptr);
    made->setInstallPath(folder_);
    return made;
  }
  static GamePackageInfo entry(const std::string& packageName, const std::string& url) {
    GamePackageInfo info;
    info.packageName = packageName;
    info.downloadUrl = url;
    info.appName = "game";
    return info;
  }

  model_testing::ModelHome home_;
  const utility::Settings settings_;
  // settings_ is declared before config_, which is built from it.
  ConfigImp config_{"cn", settings_};
  const std::string folder_ = home_.path("emu/");
};

// With a bare korvane9_406.run, no entries start the emulator. Any entry with an address leads to
// downloading games, and so does an entry with neither name nor address. An entry with a name but
// no address hands off by APK argument. Launch names that also carry a package and ids hand off by
// game argument or start with the launch game.
TEST_F(GameHandOffTest, InstallFinishedHandOffCases) {
  using Step = gamepkg::InstallFinishedStep;
  struct Case {
    const char* launchName;
    std::vector<GamePackageInfo> entries;
    Step step;
  };
  const Case cases[] = {
      {"korvane9_406.run", {}, Step::kStartEmulator},
      {"korvane9_406.run", {entry("com.a", "https://h/a.apk")}, Step::kDownloadGames},
      {"korvane9_406.run", {entry("", "")}, Step::kDownloadGames},
      {"korvane9_406.run", {entry("com.a", "")}, Step::kApkArgumentHandOff},
      {"korvane9_com.demo.game_406_77_0.run",
       {entry("com.a", "https://h/a.apk")},
       Step::kGameArgumentHandOff},
      {"korvane9_com.demo.game_406_77_1_x.run", {}, Step::kStartWithLaunchGame},
      {"korvane9_com.demo.game_406_x.run", {}, Step::kStartWithLaunchGame},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QXDownloaderModel> made = model(c.launchName);
    made->gamePackages() = c.entries;
    EXPECT_EQ(gamepkg::installFinishedStep(*made), c.step) << c.launchName;
  }
}

// kWait is returned while installing and kDownloadGames once installed. kStartInstalledGame
// follows once apps.text lists the package, and kGameArgument when no entries remain.
TEST_F(GameHandOffTest, ServiceAnswerWaitsForTheInstallOrStartsAnInstalledGame) {
  using Step = gamepkg::ServiceResultStep;
  std::unique_ptr<QXDownloaderModel> made = model("korvane9_406.run");
  made->gamePackages().push_back(entry("com.demo.game", "https://h/a.apk"));
  // The answer arrives while the emulator installs: nothing yet, the install's end decides.
  made->setWorkflowState(QXDownloaderModel::kInstalling);
  EXPECT_EQ(gamepkg::serviceResultStep(*made), Step::kWait);
  made->setWorkflowState(QXDownloaderModel::kInstalled);
  EXPECT_EQ(gamepkg::serviceResultStep(*made), Step::kDownloadGames);
  EXPECT_EQ(gamepkg::installFinishedStep(*made), gamepkg::InstallFinishedStep::kDownloadGames);
  std::filesystem::create_directories(folder_ + "data");
  writeFile(folder_ + "data/apps.text", "com.demo.game\n");
  EXPECT_EQ(gamepkg::serviceResultStep(*made), Step::kStartInstalledGame);
  made->gamePackages().clear();
  EXPECT_EQ(gamepkg::serviceResultStep(*made), Step::kGameArgument);
}

// requestDownloadApk returns true at once; the answer is applied on the UI loop, which runUntil
// drives until the observer's callback has run.
TEST_F(GameHandOffTest, RequestAddsTheGameOnTheUiThreadAndAlwaysCallsBack) {
  model_testing::UiLoop loop;
  ASSERT_TRUE(loop.ok());
  std::unique_ptr<QXDownloaderModel> made = model("korvane9_406.run");
  int callbacks = 0;
  testing_support::ModelObserverStub observer;
  observer.gamePackageResult = [&callbacks] { ++callbacks; };
  made->setObserver(&observer);
  ScriptedService service({kGameReply});
  ASSERT_TRUE(gamepkg::requestDownloadApk(*made, service.environment()));
  ASSERT_TRUE(loop.runUntil([&] { return callbacks == 1; }));
  ASSERT_EQ(made->gamePackages().size(), 1u);
  // The entry's appName, korvane9, comes from the launch name; the scripted reply carries no app
  // name.
  EXPECT_EQ(made->gamePackages()[0].appName, "korvane9");
  EXPECT_EQ(made->currentPackageName(), "com.demo.game");
  EXPECT_EQ(made->currentAppName(), "korvane9");

  // An error reply still calls back, a second time, but leaves the one entry in place.
  ScriptedService failing({R"({"code":500,"msg":"busy"})"});
  ASSERT_TRUE(gamepkg::requestDownloadApk(*made, failing.environment()));
  ASSERT_TRUE(loop.runUntil([&] { return callbacks == 2; }));
  EXPECT_EQ(made->gamePackages().size(), 1u);
}

TEST_F(GameHandOffTest, AnAnswerArrivingAfterTheModelIsGoneIsDropped) {
  model_testing::UiLoop loop;
  ASSERT_TRUE(loop.ok());
  std::unique_ptr<QXDownloaderModel> made = model("korvane9_406.run");
  bool calledBack = false;
  testing_support::ModelObserverStub observer;
  observer.gamePackageResult = [&calledBack] { calledBack = true; };
  made->setObserver(&observer);
  // The post blocks on released, so the answer can only come after the model is destroyed.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  gamepkg::DownloadUrlEnvironment environment;
  environment.post = [released, answered](const std::string&, const std::string&,
                                          std::string& response) {
    released.wait();
    response = kGameReply;
    answered->store(true);
    return true;
  };
  environment.downloadIcon = [](const std::string&, const std::string&) { return false; };
  ASSERT_TRUE(gamepkg::requestDownloadApk(*made, environment));
  made.reset();
  release.set_value();
  // The job's answer reaches the UI loop after the model is gone: dropped, never run (ASan would
  // see the model's callback list read after free).
  ASSERT_TRUE(loop.runUntil([&] { return answered->load(); }));
  // Another 300 ms of loop work, with a predicate that never holds, gives any queued answer time
  // to run.
  loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(calledBack);
}

}  // namespace
