// The installer's skinned windows as a screen reader sees them: under the display of the tests,
// with a private D-Bus session bus and AT-SPI bus, the installer's accessible tree is read and
// driven through AT-SPI alone (the tree's names, roles, states and rectangles; a whole install
// by accessible actions), and the quit dialog is used with the keyboard alone.
#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/installer_run.h"
#include "e2e/window_driver.h"
#include "support/eventually.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"

namespace {

using e2e::WindowDriver;
using e2e::WindowTree;
using testing_support::readFile;

constexpr char kMain[] = "updateMainframe";
constexpr char kTitle[] = "Korvane模拟器";
// The folder field's name: its tool tip.
constexpr char kFolderField[] = "安装路径";
constexpr char kBusLauncher[] = "/usr/libexec/at-spi-bus-launcher";
constexpr auto kBound = std::chrono::seconds(30);

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = kBound) {
  return testing_support::eventually(done, bound);
}

// Ends a child of the test: SIGTERM, then SIGKILL when it has not gone within two seconds.
void stopChild(GPid& pid) {
  if (pid <= 0)
    return;
  ::kill(pid, SIGTERM);
  int status = 0;
  if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(2))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  pid = 0;
}

// Children of the test die with it, even when it crashes.
void dieWithParent(gpointer) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// A D-Bus session bus and the AT-SPI bus of the desktop, private to this test process and the
// installers it starts (through the environment it passes on), torn down at the end.
class AccessibilityBus {
 public:
  AccessibilityBus() {
    if (::access(kBusLauncher, X_OK) != 0)
      return;
    session_ = StartSessionBus();
    if (session_.empty())
      return;
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      // Without the display the launcher leaves the X root window's bus property alone.
      if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0 &&
          text.rfind("XDG_RUNTIME_DIR=", 0) != 0)
        env.push_back(text);
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session_);
    // The AT-SPI bus's socket goes into a folder of this test, not the user's.
    env.push_back("XDG_RUNTIME_DIR=" + runtime_.path());
    std::vector<char*> envp;
    for (std::string& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string launcher = kBusLauncher, immediately = "--launch-immediately";
    char* argv[] = {launcher.data(), immediately.data(), nullptr};
    if (!g_spawn_async(nullptr, argv, envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, dieWithParent,
                       nullptr, &launcher_, nullptr))
      return;
    waitFor([&] { return !(a11y_ = QueryA11yAddress()).empty(); }, std::chrono::seconds(15));
    if (a11y_.empty())
      return;
    // The installers this test starts find both buses and load GTK's bridge to them, which the
    // test run otherwise turns off.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", session_.c_str(), TRUE);
    g_setenv("AT_SPI_BUS_ADDRESS", a11y_.c_str(), TRUE);
    g_unsetenv("NO_AT_BRIDGE");
    connection_ = g_dbus_connection_new_for_address_sync(
        a11y_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  ~AccessibilityBus() {
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    stopChild(launcher_);
    stopChild(daemon_);
    g_unsetenv("AT_SPI_BUS_ADDRESS");
  }
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  bool ok() const { return connection_ != nullptr; }
  // The connection to the AT-SPI bus.
  GDBusConnection* connection() const { return connection_; }

 private:
  std::string StartSessionBus() {
    std::string daemon = "dbus-daemon", session = "--session", nofork = "--nofork",
                print = "--print-address=1";
    char* argv[] = {daemon.data(), session.data(), nofork.data(), print.data(), nullptr};
    gint out = -1;
    if (!g_spawn_async_with_pipes(
            nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
            dieWithParent, nullptr, &daemon_, nullptr, &out, nullptr, nullptr))
      return {};
    std::string address;
    char c = 0;
    waitFor(
        [&] {
          pollfd fd{out, POLLIN, 0};
          while (::poll(&fd, 1, 0) > 0 && ::read(out, &c, 1) == 1 && c != '\n')
            address += c;
          return c == '\n';
        },
        std::chrono::seconds(10));
    ::close(out);
    return c == '\n' ? address : std::string();
  }

  std::string QueryA11yAddress() const {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        session_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
      g_clear_error(&error);
      return {};
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
    std::string address;
    if (reply) {
      const gchar* text = nullptr;
      g_variant_get(reply, "(&s)", &text);
      address = text ? text : "";
      g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return address;
  }

  testing_support::TempDir runtime_;
  std::string session_, a11y_;
  GPid daemon_ = 0, launcher_ = 0;
  GDBusConnection* connection_ = nullptr;
};

// One object on the AT-SPI bus, spoken to over plain D-Bus (libatspi's client handles incoming
// events inside its own blocking calls and can deadlock there).
struct Accessible {
  std::string bus, path;
  explicit operator bool() const { return !bus.empty(); }
};

GVariant* call(GDBusConnection* bus,
               const Accessible& object,
               const char* interface,
               const char* method,
               GVariant* args,
               const char* replyType) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, object.bus.c_str(), object.path.c_str(), interface, method, args,
      G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
  g_clear_error(&error);
  return reply;
}

std::vector<Accessible> childrenOf(GDBusConnection* bus, const Accessible& object) {
  std::vector<Accessible> children;
  GVariant* reply =
      call(bus, object, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
  if (!reply)
    return children;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  g_variant_get(reply, "(a(so))", &iter);
  while (children.size() < 500 && g_variant_iter_next(iter, "(&s&o)", &name, &path))
    children.push_back({name, path});
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return children;
}

guint32 roleOf(GDBusConnection* bus, const Accessible& object) {
  GVariant* reply = call(bus, object, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)");
  guint32 role = ATSPI_ROLE_INVALID;
  if (reply) {
    g_variant_get(reply, "(u)", &role);
    g_variant_unref(reply);
  }
  return role;
}

std::string nameOf(GDBusConnection* bus, const Accessible& object) {
  GVariant* reply = call(bus, object, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
  std::string name;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
      name = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  return name;
}

bool hasState(GDBusConnection* bus, const Accessible& object, AtspiStateType state) {
  GVariant* reply = call(bus, object, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)");
  if (!reply)
    return false;
  GVariantIter* iter = nullptr;
  guint32 word = 0;
  std::vector<guint32> words;
  g_variant_get(reply, "(au)", &iter);
  while (g_variant_iter_next(iter, "u", &word))
    words.push_back(word);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  const size_t index = static_cast<size_t>(state) / 32;
  return index < words.size() && (words[index] >> (static_cast<unsigned>(state) % 32) & 1u);
}

bool hasInterface(GDBusConnection* bus, const Accessible& object, const std::string& interface) {
  GVariant* reply =
      call(bus, object, "org.a11y.atspi.Accessible", "GetInterfaces", nullptr, "(as)");
  if (!reply)
    return false;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  bool found = false;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name))
    found = found || interface == name;
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return found;
}

// Calls a method answering one boolean; false when it failed.
bool callForTrue(GDBusConnection* bus,
                 const Accessible& object,
                 const char* interface,
                 const char* method,
                 GVariant* args) {
  GVariant* reply = call(bus, object, interface, method, args, "(b)");
  gboolean done = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &done);
    g_variant_unref(reply);
  }
  return done;
}

// Depth-first, children in order; `visit` returns true to stop. Bounded in depth.
bool walk(GDBusConnection* bus,
          const Accessible& object,
          const std::function<bool(const Accessible&)>& visit,
          int depth) {
  if (visit(object))
    return true;
  if (depth >= 12)
    return false;
  for (const Accessible& child : childrenOf(bus, object)) {
    if (walk(bus, child, visit, depth + 1))
      return true;
  }
  return false;
}

class AccessibilityTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { bus_ = new AccessibilityBus(); }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  AccessibilityTest() : services_({e2e::demoWwwDir(), {}}), run_(services_) {}

  void SetUp() override {
    if (!WindowDriver::available())
      GTEST_SKIP() << "no display or no xdotool";
    if (!bus_->ok())
      GTEST_SKIP() << "no D-Bus daemon or AT-SPI bus launcher";
    ASSERT_TRUE(services_.ok());
    process_ = run_.startWithWindow({});
    ASSERT_TRUE(process_.started());
    driver_ = std::make_unique<WindowDriver>(process_);
    ASSERT_TRUE(driver_->waitForControl(kMain, "installnowbtn"))
        << driver_->treeText() << process_.output();
    ASSERT_TRUE(waitFor([&] { return static_cast<bool>(app_ = App()); }))
        << "not on the AT-SPI bus";
  }

  GDBusConnection* Bus() const { return bus_->connection(); }

  // The installer's application object on the bus.
  Accessible App() const {
    const Accessible desktop{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    for (const Accessible& app : childrenOf(Bus(), desktop)) {
      GVariant* reply = g_dbus_connection_call_sync(
          Bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "GetConnectionUnixProcessID", g_variant_new("(s)", app.bus.c_str()),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      guint32 pid = 0;
      if (reply) {
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
      }
      if (pid == static_cast<guint32>(process_.pid()))
        return app;
    }
    return {};
  }

  // The first object with that role and name (in reading order) for which `also` holds.
  Accessible Find(AtspiRole role,
                  const std::string& name,
                  const std::function<bool(const Accessible&)>& also = nullptr) const {
    return FindNamed(
        role, [&](const std::string& n) { return n == name; }, also);
  }
  Accessible FindNamed(AtspiRole role,
                       const std::function<bool(const std::string&)>& name,
                       const std::function<bool(const Accessible&)>& also = nullptr) const {
    Accessible found;
    walk(
        Bus(), app_,
        [&](const Accessible& object) {
          if (roleOf(Bus(), object) != static_cast<guint32>(role) || !name(nameOf(Bus(), object)) ||
              (also && !also(object)))
            return false;
          found = object;
          return true;
        },
        0);
    return found;
  }

  // The objects a user reads or acts on that have no name, one a line; empty when all have one.
  std::string Unnamed() const {
    static const guint32 named[] = {
        ATSPI_ROLE_FRAME,     ATSPI_ROLE_DIALOG,       ATSPI_ROLE_PUSH_BUTTON,
        ATSPI_ROLE_CHECK_BOX, ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_ENTRY,
        ATSPI_ROLE_TEXT,      ATSPI_ROLE_PROGRESS_BAR, ATSPI_ROLE_LABEL};
    std::string out;
    walk(
        Bus(), app_,
        [&](const Accessible& object) {
          const guint32 role = roleOf(Bus(), object);
          if (std::find(std::begin(named), std::end(named), role) != std::end(named) &&
              nameOf(Bus(), object).empty())
            out += "role " + std::to_string(role) + " " + object.path + "\n";
          return false;
        },
        0);
    return out;
  }

  // Every object under the application, one a line (role number, name), for failure messages.
  std::string Describe() const {
    std::string out;
    walk(
        Bus(), app_,
        [&](const Accessible& object) {
          out += std::to_string(roleOf(Bus(), object)) + " " + nameOf(Bus(), object) + "\n";
          return false;
        },
        0);
    return out;
  }

  Accessible WaitFind(AtspiRole role,
                      const std::string& name,
                      const std::function<bool(const Accessible&)>& also = nullptr) const {
    Accessible found;
    waitFor([&] { return static_cast<bool>(found = Find(role, name, also)); });
    return found;
  }

  // The shown window of the installer other than `main` (the box; xdotool's name match is not
  // exact for CJK titles).
  std::string OtherWindow(const std::string& main) const {
    std::string other;
    driver_->waitUntil([&](const WindowTree&) {
      for (const std::string& id : driver_->windowIds()) {
        if (id != main)
          other = id;
      }
      return !other.empty();
    });
    return other;
  }

  bool Has(const Accessible& object, AtspiStateType state) const {
    return hasState(Bus(), object, state);
  }
  std::function<bool(const Accessible&)> With(AtspiStateType state) const {
    return [this, state](const Accessible& o) { return Has(o, state); };
  }
  bool Press(const Accessible& object) const {
    return callForTrue(Bus(), object, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", 0));
  }
  bool GrabFocus(const Accessible& object) const {
    return callForTrue(Bus(), object, "org.a11y.atspi.Component", "GrabFocus", nullptr);
  }

  // The object's rectangle on screen matches the control's in the window tree file.
  void ExpectSameRectangle(const Accessible& object, const std::string& control) const {
    GVariant* reply = call(Bus(), object, "org.a11y.atspi.Component", "GetExtents",
                           g_variant_new("(u)", ATSPI_COORD_TYPE_SCREEN), "((iiii))");
    ASSERT_NE(reply, nullptr) << control;
    gint x = 0, y = 0, w = 0, h = 0;
    g_variant_get(reply, "((iiii))", &x, &y, &w, &h);
    g_variant_unref(reply);
    const WindowTree tree = driver_->tree();
    const e2e::TreeControl* c = e2e::findControl(tree, kMain, control);
    ASSERT_NE(c, nullptr) << control;
    EXPECT_EQ(x, c->x) << control;
    EXPECT_EQ(y, c->y) << control;
    EXPECT_EQ(w, c->w) << control;
    EXPECT_EQ(h, c->h) << control;
  }

  static AccessibilityBus* bus_;
  testing_support::KvServices services_;
  e2e::InstallerRun run_;
  e2e::InstallerProcess process_;
  std::unique_ptr<WindowDriver> driver_;
  Accessible app_;
};

AccessibilityBus* AccessibilityTest::bus_ = nullptr;

TEST_F(AccessibilityTest, MainWindowListsItsControlsWithNamesStatesAndRectangles) {
  Accessible licence = WaitFind(ATSPI_ROLE_CHECK_BOX, "已阅读并同意");
  ASSERT_TRUE(licence) << Describe();
  Accessible link = Find(ATSPI_ROLE_PUSH_BUTTON, "《用户许可协议》");
  Accessible install = Find(ATSPI_ROLE_PUSH_BUTTON, "立即安装");
  ASSERT_TRUE(link);
  ASSERT_TRUE(install);
  EXPECT_TRUE(Find(ATSPI_ROLE_PUSH_BUTTON, "关闭"));
  EXPECT_TRUE(Find(ATSPI_ROLE_PUSH_BUTTON, "最小化"));
  EXPECT_TRUE(Find(ATSPI_ROLE_LABEL, "Korvane模拟器9"));
  // Only the shown page of the tab layout is there: no progress bar on the ready page.
  EXPECT_FALSE(FindNamed(ATSPI_ROLE_PROGRESS_BAR, [](const std::string&) { return true; }));

  for (const Accessible* shown : {&licence, &link, &install})
    EXPECT_TRUE(Has(*shown, ATSPI_STATE_SHOWING)) << shown->path;
  EXPECT_TRUE(Has(licence, ATSPI_STATE_FOCUSABLE));
  EXPECT_TRUE(Has(licence, ATSPI_STATE_CHECKABLE));
  EXPECT_FALSE(Has(licence, ATSPI_STATE_CHECKED));
  EXPECT_TRUE(Has(link, ATSPI_STATE_ENABLED));
  // The install button waits for the licence.
  EXPECT_FALSE(Has(install, ATSPI_STATE_ENABLED));
  ExpectSameRectangle(licence, "acceptprotocolopt");
  ExpectSameRectangle(link, "protocollinkbtn");
  ExpectSameRectangle(install, "installnowbtn");
  // The application's windows are the main window alone: no shadow, nothing unnamed.
  const std::vector<Accessible> windows = childrenOf(Bus(), app_);
  ASSERT_EQ(windows.size(), 1u) << Describe();
  EXPECT_EQ(roleOf(Bus(), windows[0]), static_cast<guint32>(ATSPI_ROLE_FRAME));
  EXPECT_EQ(nameOf(Bus(), windows[0]), kTitle);
  EXPECT_EQ(Unnamed(), "") << Describe();

  ASSERT_TRUE(Press(licence));
  EXPECT_TRUE(WaitFind(ATSPI_ROLE_CHECK_BOX, "已阅读并同意", With(ATSPI_STATE_CHECKED)));
  EXPECT_TRUE(WaitFind(ATSPI_ROLE_PUSH_BUTTON, "立即安装", With(ATSPI_STATE_ENABLED)));
}

TEST_F(AccessibilityTest, WholeInstallThroughAccessibleActions) {
  // The folder: the folder row opened, the edit focused, its text field given the folder, the
  // focus moved on (which checks the folder).
  Accessible more = WaitFind(ATSPI_ROLE_PUSH_BUTTON, "自定义选项");
  ASSERT_TRUE(more) << driver_->treeText();
  ASSERT_TRUE(Press(more));
  Accessible edit = WaitFind(ATSPI_ROLE_ENTRY, kFolderField, With(ATSPI_STATE_FOCUSABLE));
  ASSERT_TRUE(edit) << Describe();
  EXPECT_EQ(Unnamed(), "") << Describe();
  ASSERT_TRUE(GrabFocus(edit));
  Accessible field = WaitFind(ATSPI_ROLE_TEXT, kFolderField, [&](const Accessible& o) {
    return hasInterface(Bus(), o, "org.a11y.atspi.EditableText");
  });
  if (!field) {
    field = WaitFind(ATSPI_ROLE_ENTRY, kFolderField, [&](const Accessible& o) {
      return hasInterface(Bus(), o, "org.a11y.atspi.EditableText");
    });
  }
  ASSERT_TRUE(field) << driver_->treeText();
  const std::string folder = run_.home() + "/games";
  ASSERT_TRUE(callForTrue(Bus(), field, "org.a11y.atspi.EditableText", "SetTextContents",
                          g_variant_new("(s)", folder.c_str())));
  Accessible licence = WaitFind(ATSPI_ROLE_CHECK_BOX, "已阅读并同意");
  ASSERT_TRUE(licence);
  ASSERT_TRUE(GrabFocus(licence));
  ASSERT_TRUE(driver_->waitForControl(kMain, "pathedit", [&](const e2e::TreeControl& c) {
    return c.text == run_.installFolder();
  })) << driver_->treeText();

  ASSERT_TRUE(Press(licence));
  Accessible install = WaitFind(ATSPI_ROLE_PUSH_BUTTON, "立即安装", With(ATSPI_STATE_ENABLED));
  ASSERT_TRUE(install) << driver_->treeText();
  ASSERT_TRUE(Press(install));
  // The progress page replaces the ready page in the tree; the bar is called what the line
  // above it says.
  Accessible progress;
  waitFor([&] {
    return static_cast<bool>(
        progress = FindNamed(ATSPI_ROLE_PROGRESS_BAR,
                             [](const std::string& n) { return n.rfind("正在", 0) == 0; }));
  });
  EXPECT_TRUE(progress) << Describe();

  EXPECT_EQ(process_.wait(std::chrono::seconds(90)), 0) << process_.output();
  const std::string record = run_.installFolder() + "qxplayer.exe_started.txt";
  EXPECT_TRUE(waitFor([&] { return !readFile(record).empty(); }, std::chrono::seconds(10)));
}

TEST_F(AccessibilityTest, QuitDialogWithTheKeyboardAlone) {
  const std::string main = driver_->windowId(kTitle);
  ASSERT_FALSE(main.empty());
  const auto focused = With(ATSPI_STATE_FOCUSED);

  // The box opens with its primary button focused; Tab and Shift+Tab go round its buttons; Esc
  // is its close button and keeps the installer.
  ASSERT_TRUE(WindowDriver::focusAndPress(main, "alt+F4"));
  ASSERT_TRUE(WaitFind(ATSPI_ROLE_PUSH_BUTTON, "取消", focused)) << driver_->treeText();
  const std::string box = OtherWindow(main);
  ASSERT_FALSE(box.empty());
  // A reader meets it as a dialog that holds the installer until it is answered.
  Accessible dialog = Find(ATSPI_ROLE_DIALOG, "提示");
  ASSERT_TRUE(dialog) << Describe();
  EXPECT_TRUE(Has(dialog, ATSPI_STATE_MODAL));
  EXPECT_EQ(Unnamed(), "") << Describe();
  ASSERT_TRUE(WindowDriver::focusAndPress(box, "Tab"));
  EXPECT_TRUE(WaitFind(ATSPI_ROLE_PUSH_BUTTON, "关闭", focused));
  ASSERT_TRUE(WindowDriver::focusAndPress(box, "shift+Tab"));
  ASSERT_TRUE(WaitFind(ATSPI_ROLE_PUSH_BUTTON, "取消", focused));
  ASSERT_TRUE(WindowDriver::focusAndPress(box, "Escape"));
  EXPECT_TRUE(driver_->waitUntil([](const WindowTree& t) {
    return !e2e::findWindow(t, "DownloaderBox");
  })) << driver_->treeText();
  EXPECT_EQ(process_.wait(std::chrono::milliseconds(500)), -1) << "the installer was kept";

  // Shift+Tab to the quit button, Enter: the installer ends as a closed window does.
  ASSERT_TRUE(WindowDriver::focusAndPress(main, "alt+F4"));
  ASSERT_TRUE(WaitFind(ATSPI_ROLE_PUSH_BUTTON, "取消", focused)) << driver_->treeText();
  const std::string again = OtherWindow(main);
  ASSERT_TRUE(WindowDriver::focusAndPress(again, "shift+Tab"));
  ASSERT_TRUE(WaitFind(ATSPI_ROLE_PUSH_BUTTON, "确定", focused));
  ASSERT_TRUE(WindowDriver::focusAndPress(again, "Return"));
  EXPECT_EQ(process_.wait(std::chrono::seconds(20)), 15) << process_.output();
}

}  // namespace
