// The installer's window on a desktop as users have one (tests/e2e/with_desktop.sh: openbox and
// picom with Debian's sample configuration, openbox alone, or xfwm4 compositing): the shadow goes
// and comes with its window, no compositor shadow is added to transparent margins, a box is centred
// on its owner and holds the owner's input, the window manager knows the program and may not resize
// it, and with GDK's own scale of 2 the window is scaled once. Positions and sizes are read from
// the X server, as the window manager placed them, not from what the program asked for.
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "e2e/installer_run.h"
#include "e2e/window_driver.h"
#include "support/eventually.h"
#include "support/kv_services.h"

namespace {

using e2e::TreeControl;
using e2e::TreeWindow;
using e2e::WindowDriver;
using e2e::WindowTree;

constexpr char kMain[] = "updateMainframe";
constexpr char kTitle[] = "Korvane模拟器";
constexpr char kQuitBox[] = "DownloaderBox";

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
  int centreX() const { return x + w / 2; }
  int centreY() const { return y + h / 2; }
};

// Where the X server has the window (device pixels, screen coordinates).
std::optional<Geometry> geometryOf(const std::string& id) {
  std::string out;
  if (id.empty() || !e2e::runTool({"xwininfo", "-id", id}, &out))
    return std::nullopt;
  Geometry g;
  auto field = [&](const char* name, int& value) {
    const size_t at = out.find(name);
    return at != std::string::npos &&
           std::sscanf(out.c_str() + at + std::strlen(name), "%d", &value) == 1;
  };
  if (!field("Absolute upper-left X:", g.x) || !field("Absolute upper-left Y:", g.y) ||
      !field("Width:", g.w) || !field("Height:", g.h))
    return std::nullopt;
  return g;
}

// Asks the window manager to add a state (_NET_WM_STATE_FULLSCREEN, ...), as its key bindings
// and menus do.
bool requestState(const std::string& id, const char* state) {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::strtoul(id.c_str(), nullptr, 10);
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // add
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, state, False));
  event.xclient.data.l[3] = 1;  // from an application
  const Status sent = XSendEvent(display, DefaultRootWindow(display), False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XCloseDisplay(display);
  return sent != 0;
}

std::string property(const std::string& id, const std::string& name) {
  std::string out;
  e2e::runTool({"xprop", "-id", id, name}, &out);
  return out;
}

// The screen's colour where no window is: the compositor paints the bare root in one colour.
struct Pixel {
  int r = 0, g = 0, b = 0;
  bool near(const Pixel& o, int tolerance = 6) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
           std::abs(b - o.b) <= tolerance;
  }
};

std::string describe(const Pixel& p) {
  return "rgb(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ")";
}

Pixel pixelAt(int x, int y) {
  toolkit::CairoSurfacePtr shot = WindowDriver::screenshot(x, y, 1, 1);
  if (!shot)
    return {-100, -100, -100};
  const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot.get()));
  return {static_cast<int>((data[0] >> 16) & 0xFF), static_cast<int>((data[0] >> 8) & 0xFF),
          static_cast<int>(data[0] & 0xFF)};
}

// How many pixels of a ring `inset` pixels wide, `outside` pixels out of `g`, differ from the
// bare desktop.
int darkPixelsAround(const Geometry& g, int outside, const Pixel& desktop) {
  int differing = 0;
  for (int step = 0; step < 40; ++step) {
    const int x = g.x + g.w * step / 40, y = g.y + g.h * step / 40;
    const Pixel samples[] = {pixelAt(x, g.y - outside), pixelAt(x, g.y + g.h - 1 + outside),
                             pixelAt(g.x - outside, y), pixelAt(g.x + g.w - 1 + outside, y)};
    for (const Pixel& p : samples)
      differing += p.near(desktop) ? 0 : 1;
  }
  return differing;
}

class DesktopWindowTest : public testing::Test {
 protected:
  DesktopWindowTest() : services_({e2e::demoWwwDir(), {}}), run_(services_) {}

  void SetUp() override {
    const char* desktop = std::getenv("KV_TEST_DESKTOP");
    if (!desktop)
      GTEST_SKIP() << "runs under tests/e2e/with_desktop.sh";
    desktop_ = desktop;
    if (!WindowDriver::available())
      GTEST_SKIP() << "no display or no xdotool";
    ASSERT_TRUE(services_.ok());
  }

  bool Composited() const { return desktop_ != "openbox"; }

  void Start() {
    process_ = run_.startWithWindow({});
    ASSERT_TRUE(process_.started());
    driver_ = std::make_unique<WindowDriver>(process_);
    ASSERT_TRUE(driver_->waitForControl(kMain, "installnowbtn")) << process_.output();
    main_ = driver_->windowId(kTitle);
    ASSERT_FALSE(main_.empty());
    WindowDriver::parkPointer();
  }

  // The X id of this run's shown window other than the main one (a box).
  std::string BoxId() {
    std::string found;
    testing_support::eventually(
        [&] {
          for (const std::string& id : driver_->windowIds()) {
            if (id != main_)
              found = id;
          }
          return !found.empty();
        },
        std::chrono::seconds(10));
    return found;
  }

  bool Centred(const std::string& box) {
    return testing_support::eventually(
        [&] {
          std::optional<Geometry> owner = geometryOf(main_), dialog = geometryOf(box);
          return owner && dialog && std::abs(owner->centreX() - dialog->centreX()) <= 2 &&
                 std::abs(owner->centreY() - dialog->centreY()) <= 2;
        },
        std::chrono::seconds(5));
  }

  std::string desktop_;
  testing_support::KvServices services_;
  e2e::InstallerRun run_;
  e2e::InstallerProcess process_;
  std::unique_ptr<WindowDriver> driver_;
  std::string main_;
};

TEST_F(DesktopWindowTest, ShadowGoesAndComesWithItsWindowAndGetsNoShadowOfItsOwn) {
  if (!Composited())
    GTEST_SKIP() << "no compositor: the window has no shadow";
  ASSERT_NO_FATAL_FAILURE(Start());
  const Pixel desktop = pixelAt(2, 2);
  std::optional<Geometry> window = geometryOf(main_);
  ASSERT_TRUE(window);
  // The drawn shadow reaches 41 to 57 pixels out; the compositor's own would lie just beyond.
  const Geometry shadow{window->x - 49, window->y - 41, window->w + 98, window->h + 98};
  ASSERT_TRUE(testing_support::eventually([&] { return darkPixelsAround(*window, 8, desktop) > 0; },
                                          std::chrono::seconds(5)))
      << "no shadow drawn around the window at " << window->x << "," << window->y << " "
      << window->w << "x" << window->h << ": below it "
      << describe(pixelAt(window->centreX(), window->y + window->h + 2)) << ", the desktop "
      << describe(desktop);
  EXPECT_EQ(darkPixelsAround(shadow, 4, desktop), 0) << "a compositor shadow around the shadow";

  ASSERT_TRUE(e2e::runTool({"xdotool", "windowminimize", "--sync", main_}));
  EXPECT_TRUE(testing_support::eventually(
      [&] {
        return darkPixelsAround(*window, 8, desktop) == 0 &&
               darkPixelsAround(*window, -20, desktop) == 0;
      },
      std::chrono::seconds(5)))
      << "the shadow stayed on the desktop without its window";

  ASSERT_TRUE(e2e::runTool({"xdotool", "windowactivate", "--sync", main_}));
  EXPECT_TRUE(testing_support::eventually([&] { return darkPixelsAround(*window, 8, desktop) > 0; },
                                          std::chrono::seconds(5)))
      << "the shadow did not come back with its window";
}

TEST_F(DesktopWindowTest, BoxIsCentredOnItsOwnerAndHoldsItsInput) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(driver_->click(kMain, "closebtn"));
  ASSERT_TRUE(driver_->waitForWindow(kQuitBox)) << driver_->treeText();
  const std::string box = BoxId();
  ASSERT_FALSE(box.empty());
  EXPECT_TRUE(Centred(box));
  EXPECT_NE(property(box, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"),
            std::string::npos);
  if (Composited()) {
    // Its transparent margin is its own decoration: no compositor shadow around it.
    EXPECT_NE(property(box, "_GTK_FRAME_EXTENTS").find("= 18, 18, 18, 18"), std::string::npos)
        << property(box, "_GTK_FRAME_EXTENTS");
  } else {
    // No shadow can show: a line parts the white card from the white window below.
    std::optional<Geometry> g = geometryOf(box);
    ASSERT_TRUE(g);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(pixelAt(g->x + 18, g->centreY()).near({255, 255, 255}, 24));
    EXPECT_TRUE(pixelAt(g->x + 24, g->centreY()).near({255, 255, 255}, 8));
  }

  // The licence tick of the main window takes no click while the box is open.
  std::optional<TreeControl> licence = driver_->waitForControl(kMain, "acceptprotocolopt");
  ASSERT_TRUE(licence);
  ASSERT_TRUE(WindowDriver::clickAt(licence->centreX(), licence->centreY()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(driver_->waitForControl(kMain, "acceptprotocolopt")->selected);

  // The owner moved by the window manager: the box follows.
  std::optional<Geometry> before = geometryOf(main_);
  ASSERT_TRUE(before);
  ASSERT_TRUE(e2e::runTool({"xdotool", "windowmove", "--sync", main_,
                            std::to_string(before->x - 200), std::to_string(before->y - 100)}));
  EXPECT_TRUE(Centred(box));

  // Answered: the owner takes input again. The tree is written a moment after a move: its
  // buttons are clicked once it shows the box where the X server has it.
  ASSERT_TRUE(driver_->waitUntil([&](const WindowTree& t) {
    const TreeWindow* listed = e2e::findWindow(t, kQuitBox);
    std::optional<Geometry> placed = geometryOf(box);
    return listed && placed && listed->x == placed->x && listed->y == placed->y;
  })) << driver_->treeText();
  ASSERT_TRUE(driver_->click(kQuitBox, "btnRight"));
  ASSERT_TRUE(
      driver_->waitUntil([](const WindowTree& t) { return !e2e::findWindow(t, kQuitBox); }));
  ASSERT_TRUE(driver_->click(kMain, "acceptprotocolopt"));
  EXPECT_TRUE(driver_->waitForControl(kMain, "acceptprotocolopt",
                                      [](const TreeControl& c) { return c.selected; }));
}

TEST_F(DesktopWindowTest, WindowManagerKnowsTheProgramAndMayNotResizeIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_NE(property(main_, "WM_CLASS").find("\"korvane-installer\", \"Korvane-installer\""),
            std::string::npos)
      << property(main_, "WM_CLASS");
  std::string actions;
  ASSERT_TRUE(testing_support::eventually(
      [&] {
        actions = property(main_, "_NET_WM_ALLOWED_ACTIONS");
        return actions.find("_NET_WM_ACTION_MOVE") != std::string::npos;
      },
      std::chrono::seconds(5)));
  for (const char* refused :
       {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
    EXPECT_EQ(actions.find(refused), std::string::npos) << refused << " in " << actions;
  EXPECT_NE(actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << actions;

  // Full screen and maximised, asked all the same (openbox offers full screen to every normal
  // window): the window goes back to its size.
  for (const char* state : {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT"}) {
    ASSERT_TRUE(requestState(main_, state));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(testing_support::eventually(
        [&] {
          std::optional<Geometry> g = geometryOf(main_);
          return g && g->w == 640 && g->h == 400 &&
                 property(main_, "_NET_WM_STATE").find(state) == std::string::npos;
        },
        std::chrono::seconds(5)))
        << state << ": " << property(main_, "_NET_WM_STATE");
  }

  // The folder row still grows the window: the program's own size change is not refused.
  ASSERT_TRUE(driver_->click(kMain, "userdefinitionBtn"));
  EXPECT_TRUE(testing_support::eventually(
      [&] {
        std::optional<Geometry> g = geometryOf(main_);
        return g && g->h == 444;
      },
      std::chrono::seconds(5)));
}

// With GDK's own scale of 2 (a desktop at 200 %), run on a 2560x1440 screen by its own ctest
// entry: the skin is drawn at its own size and GDK doubles it, once.
TEST_F(DesktopWindowTest, AtGdkScale2TheWindowIsScaledOnce) {
  std::string root;
  e2e::runTool({"xwininfo", "-root"}, &root);
  if (root.find("Width: 2560") == std::string::npos)
    GTEST_SKIP() << "runs on a 2560x1440 desktop";
  run_.setEnv("GDK_SCALE", "2");
  ASSERT_NO_FATAL_FAILURE(Start());
  std::optional<TreeWindow> logical = driver_->waitForWindow(kMain);
  ASSERT_TRUE(logical);
  EXPECT_EQ(logical->w, 640);
  EXPECT_EQ(logical->h, 400);
  std::optional<Geometry> device = geometryOf(main_);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->w, 1280);
  EXPECT_EQ(device->h, 800);
  EXPECT_GE(device->x, 0);
  EXPECT_GE(device->y, 0);
  EXPECT_LE(device->x + device->w, 2560);
  EXPECT_LE(device->y + device->h, 1440);
}

}  // namespace
