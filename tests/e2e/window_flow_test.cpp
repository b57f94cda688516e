// The installer with its window, driven through the display as a user would: the whole install,
// the quit flow before, during the download and during the install, a failed download and its
// dialog, the installer's error number, a second launch, the folder row and the notice about
// switched-off virtualisation, and a game from the download-URL service that follows the emulator
// on the game page. kv-services serves the signed demo product as in the console runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "e2e/control_client.h"
#include "e2e/installer_run.h"
#include "e2e/window_driver.h"
#include "support/eventually.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"

namespace {

using e2e::TreeControl;
using e2e::TreeWindow;
using e2e::WindowDriver;
using e2e::WindowTree;
using testing_support::readFile;

constexpr char kMain[] = "updateMainframe";
constexpr char kTitle[] = "Korvane模拟器";

// rfind with a start position of 0 can only match at index 0, so this is a starts-with test: a
// label matches whatever text follows the prefix.
bool textStarts(const TreeControl& c, const std::string& prefix) {
  return c.text.rfind(prefix, 0) == 0;
}

// Drives one installer process through its window per test. The constructor's root is the folder
// kv-services serves: the demo tree by default, and a game tree for WindowGameFlowTest.
class WindowFlowTest : public testing::Test {
 protected:
  explicit WindowFlowTest(std::string root = e2e::demoWwwDir())
      : services_({std::move(root), {}}), run_(services_) {}

  // Without a display or xdotool the test is skipped, not failed, so the suite still passes on
  // such machines; services that did not start do fail it.
  void SetUp() override {
    if (!WindowDriver::available())
      GTEST_SKIP() << "no display or no xdotool";
    ASSERT_TRUE(services_.ok());
  }

  // Starts the installer with its window and waits for the ready page.
  void Start() {
    // The WindowDriver is built on the process only after the start is confirmed, so every driver_
    // use needs Start first.
    process_ = run_.startWithWindow({});
    ASSERT_TRUE(process_.started());
    driver_ = std::make_unique<WindowDriver>(process_);
    int ended = -1;
    // Polling process_.wait with a zero timeout inside the condition ends the wait as soon as the
    // installer exits early, instead of waiting for a button that never shows. A result of -1
    // means it still runs.
    ASSERT_TRUE(driver_->waitUntil([&](const WindowTree& t) {
      ended = process_.wait(std::chrono::milliseconds(0));
      return ended != -1 || e2e::findControl(t, kMain, "installnowbtn");
    })) << driver_->treeText()
        << process_.output();
    // 4: an installer of this user (any test or person on the machine) already runs.
    ASSERT_EQ(ended, -1) << "the installer ended with " << ended << ": " << process_.output();
  }

  // Opens the folder row, types `folder` and leaves the field; the folder the window settled on.
  std::string TypeFolder(const std::string& folder) {
    // userdefinitionBtn opens the folder row; the click on pathedit gives the field the focus for
    // typing.
    EXPECT_TRUE(driver_->click(kMain, "userdefinitionBtn"));
    EXPECT_TRUE(driver_->click(kMain, "pathedit"));
    // Ctrl+A selects the proposed folder, so the typed text replaces it instead of being inserted
    // into it.
    EXPECT_TRUE(e2e::runTool({"xdotool", "key", "ctrl+a"}));
    EXPECT_TRUE(WindowDriver::type(folder));
    // A press on the title moves the focus away: the typed folder is checked.
    EXPECT_TRUE(driver_->click(kMain, "titlename"));
    // Waits for the field to differ from what was typed, because the window rewrites a typed
    // folder by appending the edition's product folder. If the text never changes, the result is
    // empty and the callers' comparisons fail.
    std::optional<TreeControl> edit = driver_->waitForControl(
        kMain, "pathedit", [&](const TreeControl& c) { return c.text != folder; });
    return edit ? edit->text : std::string();
  }

  // Every install goes into the run's home: the folder the window proposes is the roomiest disk.
  void InstallIntoHome() {
    // The typed home/games must settle on exactly the folder the run looks in later (packageFile,
    // the start record). Otherwise every later file check would read the wrong place.
    ASSERT_EQ(TypeFolder(run_.home() + "/games"), run_.installFolder()) << driver_->treeText();
    // The install button stays disabled until the licence option is ticked (see
    // FullInstallThroughTheWindow).
    ASSERT_TRUE(driver_->click(kMain, "acceptprotocolopt"));
    ASSERT_TRUE(driver_->click(kMain, "installnowbtn"));
    ASSERT_TRUE(driver_->waitForControl(kMain, "installprogresslabel")) << driver_->treeText();
  }

  // Empty when no window with this title exists; tests that need the id assert that it is not
  // empty.
  std::string MainWindowId() { return driver_->windowId(kTitle); }

  // Waits with the driver's default timeout until no window of class cls is left in the tree.
  bool Gone(const std::string& cls) {
    return driver_->waitUntil([&](const WindowTree& t) { return !e2e::findWindow(t, cls); });
  }

  // Asks kv-services to serve the versioned package at the given rate. For 400000 the fault reads
  // {"method":"GET","path":"<kVersionedPath>","rate":400000}. The result is whether the services
  // accepted it.
  bool SlowDownload(int bytesPerSecond) {
    return services_.setFault(std::string(R"({"method":"GET","path":")") + e2e::kVersionedPath +
                              R"(","rate":)" + std::to_string(bytesPerSecond) + "}");
  }

  // A non-empty start record in the install folder within 10 s counts as a started emulator.
  // installFolder() is joined with no separator, so it ends in a slash.
  bool EmulatorStarted() {
    const std::string record = run_.installFolder() + "qxplayer.exe_started.txt";
    return testing_support::eventually([&] { return !readFile(record).empty(); },
                                       std::chrono::seconds(10));
  }

  // Declared before run_ so that it is built first, because run_ is constructed from services_.
  testing_support::KvServices services_;
  e2e::InstallerRun run_;
  e2e::InstallerProcess process_;
  std::unique_ptr<WindowDriver> driver_;
};

TEST_F(WindowFlowTest, FullInstallThroughTheWindow) {
  // The slow rate keeps the download page up long enough to catch the progress label and take its
  // screenshot.
  ASSERT_TRUE(SlowDownload(400000));
  ASSERT_NO_FATAL_FAILURE(Start());
  WindowDriver::parkPointer();
  std::optional<TreeWindow> ready = driver_->waitForWindow(kMain);
  ASSERT_TRUE(ready);
  // The licence is not yet accepted: the install button waits for the tick.
  EXPECT_FALSE(ready->control("installnowbtn")->enabled);
  // The pause gives the page time to paint before the screenshot is compared with the stored
  // reference of that name.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  e2e::expectMatchesReference(WindowDriver::screenshot(*ready).get(), "ready_page");

  ASSERT_NO_FATAL_FAILURE(InstallIntoHome());
  WindowDriver::parkPointer();
  // The label must begin with the download text, not merely exist; that page is the one compared
  // as progress_page.
  std::optional<TreeControl> downloading =
      driver_->waitForControl(kMain, "installprogresslabel",
                              [](const TreeControl& c) { return textStarts(c, "正在下载"); });
  ASSERT_TRUE(downloading) << driver_->treeText();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  e2e::expectMatchesReference(WindowDriver::screenshot(*driver_->waitForWindow(kMain)).get(),
                              "progress_page");

  // 90 s covers the download at 400000 bytes per second plus the install. 0 is the status of a run
  // that started the emulator.
  EXPECT_EQ(process_.wait(std::chrono::seconds(90)), 0) << process_.output();
  EXPECT_TRUE(EmulatorStarted());
  // The package on disk must equal, byte for byte, the file served under kVersionedPath.
  EXPECT_EQ(readFile(run_.packageFile()), readFile(e2e::demoWwwDir() + e2e::kVersionedPath));
}

TEST_F(WindowFlowTest, AltF4BeforeTheDownloadAsksFirst) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string main = MainWindowId();
  ASSERT_FALSE(main.empty());

  // The first Alt+F4 is answered with btnRight, which keeps the window: the box closes, the main
  // window stays, and 500 ms later wait still returns -1.
  ASSERT_TRUE(WindowDriver::focusAndPress(main, "alt+F4"));
  ASSERT_TRUE(driver_->click("DownloaderBox", "btnRight")) << driver_->treeText();
  EXPECT_TRUE(Gone("DownloaderBox")) << driver_->treeText();
  EXPECT_TRUE(driver_->waitForWindow(kMain));
  EXPECT_EQ(process_.wait(std::chrono::milliseconds(500)), -1) << "the window was kept";

  // The second Alt+F4 is answered with btnLeft, and the run ends with 15, the status of a user who
  // closed the installer.
  ASSERT_TRUE(WindowDriver::focusAndPress(main, "alt+F4"));
  ASSERT_TRUE(driver_->click("DownloaderBox", "btnLeft")) << driver_->treeText();
  EXPECT_EQ(process_.wait(std::chrono::seconds(20)), 15) << process_.output();
}

TEST_F(WindowFlowTest, AltF4WhileDownloadingAndWhileInstalling) {
  // The demo installer's delay keeps the install phase long enough for a second Alt+F4 while the
  // label shows the install text.
  run_.setEnv("KV_DEMO_INSTALLER", "--delay-ms=6000");
  ASSERT_TRUE(SlowDownload(300000));
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string main = MainWindowId();
  ASSERT_NO_FATAL_FAILURE(InstallIntoHome());
  ASSERT_TRUE(driver_->waitForControl(kMain, "installprogresslabel", [](const TreeControl& c) {
    return textStarts(c, "正在下载");
  })) << driver_->treeText();

  // During the download the quit box offers both buttons; their texts are checked, with btnRight
  // keeping the download and btnLeft quitting.
  ASSERT_TRUE(WindowDriver::focusAndPress(main, "alt+F4"));
  std::optional<TreeControl> keep = driver_->waitForControl("DownloaderBox", "btnRight");
  ASSERT_TRUE(keep) << driver_->treeText();
  EXPECT_EQ(keep->text, "继续下载");
  EXPECT_EQ(e2e::findControl(driver_->tree(), "DownloaderBox", "btnLeft")->text, "退出");
  ASSERT_TRUE(driver_->click("DownloaderBox", "btnRight"));
  EXPECT_TRUE(Gone("DownloaderBox"));

  // Allows up to 60 s for the download at 300000 bytes per second to end and the install text to
  // show.
  ASSERT_TRUE(driver_->waitForControl(
      kMain, "installprogresslabel", [](const TreeControl& c) { return textStarts(c, "正在安装"); },
      std::chrono::seconds(60)))
      << driver_->treeText();
  // Alt+F4 while installing gives a notice instead of the quit question. The main window must
  // still be there, and the notice's one button lets the install end with 0.
  ASSERT_TRUE(WindowDriver::focusAndPress(main, "alt+F4"));
  std::optional<TreeControl> notice = driver_->waitForControl(
      "MessageBoxWindow", "descriptlabel",
      [](const TreeControl& c) { return textStarts(c, "正在安装，请不要退出"); });
  EXPECT_TRUE(notice) << driver_->treeText();
  EXPECT_TRUE(driver_->waitForWindow(kMain));
  EXPECT_TRUE(driver_->clickText("MessageBoxWindow", "好的")) << driver_->treeText();

  EXPECT_EQ(process_.wait(std::chrono::seconds(60)), 0) << process_.output();
}

TEST_F(WindowFlowTest, QuitDialogOpenedWhileDownloadingFollowsIntoTheInstallation) {
  run_.setEnv("KV_DEMO_INSTALLER", "--delay-ms=6000");
  ASSERT_TRUE(SlowDownload(300000));
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string main = MainWindowId();
  ASSERT_NO_FATAL_FAILURE(InstallIntoHome());
  ASSERT_TRUE(driver_->waitForControl(kMain, "installprogresslabel", [](const TreeControl& c) {
    return textStarts(c, "正在下载");
  })) << driver_->treeText();
  // The quit question is opened during the download and left unanswered on purpose.
  ASSERT_TRUE(WindowDriver::focusAndPress(main, "alt+F4"));
  ASSERT_TRUE(driver_->waitForControl("DownloaderBox", "btnLeft", [](const TreeControl& c) {
    return c.text == "退出";
  })) << driver_->treeText();

  // Left open into the installation, the question now says what quitting means there: no
  // "退出" is offered any more.
  std::optional<TreeControl> notice = driver_->waitForControl(
      "MessageBoxWindow", "descriptlabel",
      [](const TreeControl& c) { return textStarts(c, "正在安装，请不要退出"); },
      std::chrono::seconds(60));
  ASSERT_TRUE(notice) << driver_->treeText();
  // Gone confirms that the download-time box was replaced by the notice, not left under it.
  EXPECT_TRUE(Gone("DownloaderBox")) << driver_->treeText();
  EXPECT_TRUE(driver_->clickText("MessageBoxWindow", "好的"));
  EXPECT_EQ(process_.wait(std::chrono::seconds(60)), 0) << process_.output();
  EXPECT_TRUE(EmulatorStarted());
}

TEST_F(WindowFlowTest, ClosingTheDownloadErrorDialogOffersTheNextStep) {
  // Every request under /download/ answers 404, so the download fails and the error dialog shows.
  ASSERT_TRUE(services_.setFault(R"({"path_prefix":"/download/","status":404})"));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(InstallIntoHome());
  ASSERT_TRUE(driver_->waitForWindow("DownloaderErrorBox", std::chrono::seconds(90)))
      << driver_->treeText() << process_.output();
  ASSERT_TRUE(driver_->click("DownloaderErrorBox", "closebtn"));
  // Not a dead page: the quit question offers to download again.
  std::optional<TreeControl> again = driver_->waitForControl(
      "DownloaderBox", "btnRight", [](const TreeControl& c) { return c.text == "继续下载"; });
  ASSERT_TRUE(again) << driver_->treeText();
  // The closed dialog stood where the new one stands: the click waits until it is gone.
  ASSERT_TRUE(Gone("DownloaderErrorBox")) << driver_->treeText();
  // Faults are cleared only after the question is up, so the download that the answer starts
  // succeeds.
  ASSERT_TRUE(services_.clearFaults());
  // The dialog answers once; a click that came before it took input is given again.
  bool answered = false;
  // At most 3 clicks, each followed by a 3 s wait; the loop stops at the first click after which
  // the box is gone.
  for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
    ASSERT_TRUE(driver_->click("DownloaderBox", "btnRight")) << driver_->treeText();
    answered =
        driver_->waitUntil([](const WindowTree& t) { return !e2e::findWindow(t, "DownloaderBox"); },
                           std::chrono::seconds(3));
  }
  ASSERT_TRUE(answered) << driver_->treeText();
  // A box that took the answer means the download runs again, and the run ends with 0.
  EXPECT_EQ(process_.wait(std::chrono::seconds(90)), 0) << process_.output() << driver_->treeText();
  EXPECT_TRUE(EmulatorStarted());
}

TEST_F(WindowFlowTest, ClosingTheInstallerErrorBoxEndsTheRunWithItsStatus) {
  // The demo installer fails with the error number given here, which makes the window show its
  // install error box.
  run_.setEnv("KV_DEMO_INSTALLER", "--error=1603");
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(InstallIntoHome());
  ASSERT_TRUE(driver_->waitForControl(
      "MessageBoxWindow", "titlelabel", [](const TreeControl& c) { return c.text == "安装错误"; },
      std::chrono::seconds(60)))
      << driver_->treeText() << process_.output();
  // A 500 ms wait that still returns -1 shows that the box holds the run open until it is
  // answered.
  EXPECT_EQ(process_.wait(std::chrono::milliseconds(500)), -1) << "the box waits for the user";
  ASSERT_TRUE(driver_->click("MessageBoxWindow", "closebtn"));
  // Closing the box ends the run with 11, the installer-error status.
  EXPECT_EQ(process_.wait(std::chrono::seconds(20)), 11) << process_.output();
  // Closing is not asking for help: no page was opened.
  EXPECT_EQ(readFile(run_.openedFile()).find("help"), std::string::npos);
}

TEST_F(WindowFlowTest, FailedDownloadOffersTheBrowserAndAnotherTry) {
  ASSERT_TRUE(services_.setFault(R"({"path_prefix":"/download/","status":404})"));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(InstallIntoHome());
  ASSERT_TRUE(driver_->waitForWindow("DownloaderErrorBox", std::chrono::seconds(90)))
      << driver_->treeText() << process_.output();

  // The browser button records the package address in openedFile, which must name the package
  // file.
  ASSERT_TRUE(driver_->click("DownloaderErrorBox", "browserBtn"));
  ASSERT_TRUE(driver_->waitUntil([&](const WindowTree&) {
    return readFile(run_.openedFile()).find("_kv_406_kv.exe") != std::string::npos;
  })) << readFile(run_.openedFile())
      << driver_->treeText();
  // The dialog stays open after the browser button, so tryBtn can still be pressed on it.
  EXPECT_TRUE(driver_->waitForWindow("DownloaderErrorBox")) << "the dialog stays";

  ASSERT_TRUE(services_.clearFaults());
  ASSERT_TRUE(driver_->click("DownloaderErrorBox", "tryBtn"));
  EXPECT_EQ(process_.wait(std::chrono::seconds(90)), 0) << process_.output();
  EXPECT_TRUE(EmulatorStarted());
}

TEST_F(WindowFlowTest, InstallerErrorNumberEndsWithItsStatus) {
  run_.setEnv("KV_DEMO_INSTALLER", "--error=1603");
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(InstallIntoHome());
  // The box's one button, once the box has laid it out.
  std::optional<TreeControl> button;
  std::string title;
  // The box's button has no name, so it is picked by class, non-empty text and a width above zero;
  // the last such control in the box wins. The wait's result is not used, because the assert on
  // button decides.
  driver_->waitUntil(
      [&](const WindowTree& t) {
        const TreeWindow* box = e2e::findWindow(t, "MessageBoxWindow");
        for (size_t i = 0; box && i < box->controls.size(); ++i) {
          const TreeControl& c = box->controls[i];
          if (c.cls == "Button" && c.name.empty() && !c.text.empty() && c.w > 0) {
            button = c;
            title = box->control("titlelabel") ? box->control("titlelabel")->text : "";
          }
        }
        return button.has_value();
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(button) << driver_->treeText() << process_.output();
  EXPECT_EQ(title, "安装错误");
  EXPECT_EQ(process_.wait(std::chrono::milliseconds(500)), -1) << "the box waits for the user";
  // The button is clicked by its screen centre, since a control without a name cannot be clicked
  // by name.
  ASSERT_TRUE(WindowDriver::clickAt(button->centreX(), button->centreY()));
  EXPECT_EQ(process_.wait(std::chrono::seconds(20)), 11)
      << process_.output() << driver_->treeText() << readFile(run_.openedFile());
}

TEST_F(WindowFlowTest, SecondLaunchRaisesTheFirstWindow) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string main = MainWindowId();
  ASSERT_FALSE(main.empty());
  std::optional<TreeWindow> first = driver_->waitForWindow(kMain);
  // A window laid exactly over the first window's rectangle, so the first window is no longer on
  // top.
  e2e::CoveringWindow cover(first->x, first->y, first->w, first->h);
  // A window manager maps the cover a moment later.
  ASSERT_TRUE(testing_support::eventually([&] { return !WindowDriver::isTopmost(main); },
                                          std::chrono::seconds(5)));

  // The second launch must end within 20 s with 4 (another installer of this user runs) and raise
  // the first window above the cover.
  e2e::InstallerProcess second = run_.startWithWindow({});
  EXPECT_EQ(second.wait(std::chrono::seconds(20)), 4) << second.output();
  EXPECT_TRUE(driver_->waitUntil([&](const WindowTree& t) {
    return e2e::findWindow(t, kMain) && WindowDriver::isTopmost(main);
  })) << driver_->treeText();
  // The first installer must still be running after the second one ended.
  EXPECT_EQ(process_.wait(std::chrono::milliseconds(200)), -1);
}

TEST_F(WindowFlowTest, FolderRowGrowsTheWindowAndTakesATypedFolder) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::optional<TreeWindow> before = driver_->waitForWindow(kMain);
  ASSERT_TRUE(before);
  // The window is 400 high with the folder row closed. Opening the row makes it 444, growing by 44
  // while x and y stay the same.
  EXPECT_EQ(before->h, 400);

  const std::string typed = run_.home() + "/elsewhere";
  // A typed folder gets the edition's product folder appended.
  EXPECT_EQ(TypeFolder(typed), typed + "/kvqcdrop/Korvane9/") << driver_->treeText();
  std::optional<TreeWindow> open = driver_->waitForWindow(kMain);
  EXPECT_EQ(open->h, 444);
  EXPECT_EQ(open->x, before->x);
  EXPECT_EQ(open->y, before->y);

  // The folder chooser: its location field takes a typed path.
  const std::string browsed = run_.home() + "/browsed";
  std::filesystem::create_directories(browsed);
  ASSERT_TRUE(driver_->click(kMain, "browsebtn"));
  const std::string main = MainWindowId();
  std::string chooser;
  // Any window id other than the main one is taken as the chooser; the ids are polled until one
  // appears.
  driver_->waitUntil([&](const WindowTree&) {
    for (const std::string& id : driver_->windowIds()) {
      if (id != main)
        chooser = id;
    }
    return !chooser.empty();
  });
  ASSERT_FALSE(chooser.empty()) << "no folder chooser showed up";
  // Ctrl+L opens the chooser's location field. The 300 ms pause lets it take input before the path
  // is typed with 20 ms between keys.
  EXPECT_TRUE(WindowDriver::focusAndPress(chooser, "ctrl+l"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(e2e::runTool({"xdotool", "type", "--delay", "20", browsed + "/"}));
  EXPECT_TRUE(e2e::runTool({"xdotool", "key", "Return"}));
  // A browsed folder, like a typed one, shows in pathedit with the product folder appended.
  EXPECT_TRUE(driver_->waitForControl(kMain, "pathedit", [&](const TreeControl& c) {
    return c.text == browsed + "/kvqcdrop/Korvane9/";
  })) << driver_->treeText();

  // A system folder is refused with a box, and the field shows the folder that stays.
  EXPECT_TRUE(driver_->click(kMain, "pathedit"));
  EXPECT_TRUE(e2e::runTool({"xdotool", "key", "ctrl+a"}));
  // /usr/local/kv is refused with a MessageBoxWindow, and pathedit keeps the folder browsed
  // before.
  EXPECT_TRUE(WindowDriver::type("/usr/local/kv"));
  EXPECT_TRUE(driver_->click(kMain, "titlename"));
  ASSERT_TRUE(driver_->waitForWindow("MessageBoxWindow")) << driver_->treeText();
  EXPECT_TRUE(driver_->waitForControl(kMain, "pathedit", [&](const TreeControl& c) {
    return c.text == browsed + "/kvqcdrop/Korvane9/";
  })) << driver_->treeText();
  ASSERT_TRUE(driver_->click("MessageBoxWindow", "closebtn"));
  ASSERT_TRUE(Gone("MessageBoxWindow"));

  // backBtn closes the row, and the window returns to 400 high at its first position.
  ASSERT_TRUE(driver_->click(kMain, "backBtn"));
  EXPECT_TRUE(driver_->waitUntil([&](const WindowTree& t) {
    const TreeWindow* w = e2e::findWindow(t, kMain);
    return w && w->h == 400 && w->x == before->x && w->y == before->y;
  })) << driver_->treeText();
}

TEST_F(WindowFlowTest, VirtualisationOffOffersTheOtherEdition) {
  // Makes the installer see virtualisation as off, so the notice box shows once the window is up.
  run_.setEnv("KV_TEST_VT_STATUS", "0");
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(driver_->waitForControl("MessageBoxWindow", "descriptlabel",
                                      [](const TreeControl& c) {
                                        return c.text.find("检测到你的电脑未开启VT") !=
                                               std::string::npos;
                                      }))
      << driver_->treeText();
  // Choosing the other edition in the box switches the page's name label to that edition.
  ASSERT_TRUE(driver_->clickText("MessageBoxWindow", "下载Korvane5"));
  EXPECT_TRUE(driver_->waitForControl(kMain, "nameLabel", [](const TreeControl& c) {
    return c.text == "Korvane模拟器5";
  })) << driver_->treeText();
}

// The served tree with a game package, made before the services start.
struct GameTree {
  // Owns the temporary folder, so the served tree lives as long as the test.
  testing_support::TempDir folder;
  // Written when the member is initialised, so the tree exists before any base after GameTree is
  // built.
  std::string root = e2e::writeGameRoot(folder.path());
};

// GameTree is listed as the first base, so it is built before WindowFlowTest. Its root therefore
// already names a written tree when WindowFlowTest(root) starts the services.
class WindowGameFlowTest : private GameTree, public WindowFlowTest {
 protected:
  WindowGameFlowTest() : WindowFlowTest(root) {}
};

TEST_F(WindowGameFlowTest, ServiceGameFollowsTheEmulatorOnTheGamePage) {
  // Registers a game with the download-URL service through the control port; the reply must be
  // exactly {"ok":true}.
  ASSERT_EQ(e2e::controlRequest(services_.httpPort(), "POST", "/_control/download-url/games",
                                e2e::gameRegistration(services_.httpsUrl("/files/game/demo.apk"),
                                                      services_.httpsUrl("/game-icons/icon.png"))),
            R"({"ok":true})");
  // Slow enough that the game page is seen.
  ASSERT_TRUE(
      services_.setFault(R"({"method":"GET","path":"/files/game/demo.apk","rate":400000})"));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(InstallIntoHome());
  // Either text counts, because a fast game download may already be installing when the label is
  // read.
  EXPECT_TRUE(driver_->waitForControl(kMain, "apkinstallprogresslabel", [](const TreeControl& c) {
    return textStarts(c, "正在下载游戏") || textStarts(c, "正在安装游戏");
  })) << driver_->treeText();

  EXPECT_EQ(process_.wait(std::chrono::seconds(90)), 0) << process_.output();
  const std::string folder = run_.installFolder();
  // apps.text lists the installed game's package, one per line.
  EXPECT_EQ(readFile(folder + "data/apps.text"), "com.demo.game\n");
  // The icon followed the folder chosen after the service had answered.
  const std::string launcher = readFile(run_.home() + "/Desktop/korvane9.desktop");
  // The desktop launcher must point at the icon inside the install folder the run chose, and must
  // pass the game's package.
  EXPECT_NE(launcher.find(folder + "data/korvane9.ico"), std::string::npos) << launcher;
  EXPECT_NE(launcher.find("package=com.demo.game"), std::string::npos) << launcher;
  ASSERT_TRUE(EmulatorStarted());
  // Waits up to 10 s for the package in the start record. The result is not asserted; the EXPECT
  // after it checks the full tab-led, newline-ended line.
  testing_support::eventually(
      [&] {
        return readFile(folder + "qxplayer.exe_started.txt").find("\tpackage=com.demo.game") !=
               std::string::npos;
      },
      std::chrono::seconds(10));
  EXPECT_NE(readFile(folder + "qxplayer.exe_started.txt").find("\tpackage=com.demo.game\n"),
            std::string::npos);
}

TEST_F(WindowGameFlowTest, ClosingDuringTheGameDownloadAsks) {
  ASSERT_EQ(e2e::controlRequest(services_.httpPort(), "POST", "/_control/download-url/games",
                                e2e::gameRegistration(services_.httpsUrl("/files/game/demo.apk"),
                                                      services_.httpsUrl("/game-icons/icon.png"))),
            R"({"ok":true})");
  // Half the rate of the other game test, to keep the game download page up while Alt+F4 is
  // pressed.
  ASSERT_TRUE(
      services_.setFault(R"({"method":"GET","path":"/files/game/demo.apk","rate":200000})"));
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string main = MainWindowId();
  ASSERT_NO_FATAL_FAILURE(InstallIntoHome());
  ASSERT_TRUE(driver_->waitForControl(
      kMain, "apkinstallprogresslabel",
      [](const TreeControl& c) { return textStarts(c, "正在下载游戏"); }, std::chrono::seconds(60)))
      << driver_->treeText();

  ASSERT_TRUE(WindowDriver::focusAndPress(main, "alt+F4"));
  ASSERT_TRUE(driver_->waitForControl("DownloaderBox", "btnRight")) << driver_->treeText();
  // Alt+F4 during the game download asks first: the process still runs 300 ms after the box shows.
  EXPECT_EQ(process_.wait(std::chrono::milliseconds(300)), -1) << "closing asks first";
  // btnRight lets the game download go on, so the run ends with 0 and the game installed.
  ASSERT_TRUE(driver_->click("DownloaderBox", "btnRight"));
  EXPECT_EQ(process_.wait(std::chrono::seconds(90)), 0) << process_.output();
  EXPECT_EQ(readFile(run_.installFolder() + "data/apps.text"), "com.demo.game\n");
}

}  // namespace
