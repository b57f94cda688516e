// Drives the installer's window as a user would, from outside the process: the window tree the
// installer writes (ui/toolkit/window_tree_dump.h) says where every shown control is and what it
// shows; xdotool moves the one pointer of the display, clicks, types and presses keys; GDK reads
// the screen for pictures compared with references in tests/e2e/data/.
//
// Every wait is bounded. The pointer and keyboard are the display's: tests using this hold the
// x_input lock.
#ifndef TESTS_E2E_WINDOW_DRIVER_H_
#define TESTS_E2E_WINDOW_DRIVER_H_

#include <X11/Xlib.h>
#include <cairo.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/installer_run.h"
#include "support/file_util.h"
#include "support/image_compare.h"
#include "ui/toolkit/cairo_ptr.h"

namespace e2e {

struct TreeControl {
  std::string cls, name;
  int x = 0, y = 0, w = 0, h = 0;
  bool enabled = false, selected = false;
  int value = 0;
  std::string text;  // as drawn; line breaks restored
  int centreX() const { return x + w / 2; }
  int centreY() const { return y + h / 2; }
};

struct TreeWindow {
  std::string cls;
  bool visible = false;
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<TreeControl> controls;

  const TreeControl* control(const std::string& name) const {
    for (const TreeControl& c : controls) {
      if (c.name == name)
        return &c;
    }
    return nullptr;
  }
};

using WindowTree = std::vector<TreeWindow>;

inline WindowTree parseWindowTree(const std::string& text) {
  WindowTree tree;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    if (line.rfind("window ", 0) == 0) {
      TreeWindow window;
      const size_t space = line.find(' ', 7);
      window.cls = line.substr(7, space - 7);
      int visible = 0;
      if (space == std::string::npos ||
          std::sscanf(line.c_str() + space, " visible=%d x=%d y=%d w=%d h=%d", &visible, &window.x,
                      &window.y, &window.w, &window.h) != 5)
        continue;
      window.visible = visible != 0;
      tree.push_back(std::move(window));
    } else if (line.rfind("  control ", 0) == 0 && !tree.empty()) {
      TreeControl control;
      const size_t nameAt = line.find(" name=", 10);
      const size_t fieldsAt = line.find(" x=", nameAt == std::string::npos ? 0 : nameAt);
      if (nameAt == std::string::npos || fieldsAt == std::string::npos)
        continue;
      control.cls = line.substr(10, nameAt - 10);
      control.name = line.substr(nameAt + 6, fieldsAt - nameAt - 6);
      int enabled = 0, selected = 0, textAt = 0;
      if (std::sscanf(line.c_str() + fieldsAt,
                      " x=%d y=%d w=%d h=%d enabled=%d selected=%d value=%d text=%n", &control.x,
                      &control.y, &control.w, &control.h, &enabled, &selected, &control.value,
                      &textAt) != 7 ||
          textAt == 0)
        continue;
      control.enabled = enabled != 0;
      control.selected = selected != 0;
      const std::string escaped = line.substr(fieldsAt + textAt);
      for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == 'n') {
          control.text += '\n';
          ++i;
        } else {
          control.text += escaped[i];
        }
      }
      tree.back().controls.push_back(std::move(control));
    }
  }
  return tree;
}

// The visible window of that class (the last one listed when there are several).
inline const TreeWindow* findWindow(const WindowTree& tree, const std::string& cls) {
  const TreeWindow* found = nullptr;
  for (const TreeWindow& window : tree) {
    if (window.cls == cls && window.visible)
      found = &window;
  }
  return found;
}

inline const TreeControl* findControl(const WindowTree& tree,
                                      const std::string& cls,
                                      const std::string& name) {
  const TreeWindow* window = findWindow(tree, cls);
  return window ? window->control(name) : nullptr;
}

// Runs a program to its end (bounded by `timeout` through coreutils' timeout); true on status 0.
inline bool runTool(std::vector<std::string> args,
                    std::string* output = nullptr,
                    int timeoutSeconds = 15) {
  args.insert(args.begin(), {"timeout", std::to_string(timeoutSeconds)});
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 1;
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                nullptr, &out, nullptr, &status, nullptr);
  if (output != nullptr)
    *output = out ? out : "";
  g_free(out);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

class WindowDriver {
 public:
  static constexpr auto kBound = std::chrono::seconds(30);

  explicit WindowDriver(const InstallerProcess& process)
      : pid_(process.pid()), treeFile_(process.treeFile()) {}

  // True when the test process can see the display and has xdotool.
  static bool available() {
    gchar* tool = g_find_program_in_path("xdotool");
    const bool haveTool = tool != nullptr;
    g_free(tool);
    return haveTool && openDisplay() != nullptr;
  }

  WindowTree tree() const { return parseWindowTree(testing_support::readFile(treeFile_)); }
  std::string treeText() const { return testing_support::readFile(treeFile_); }

  // Polls the tree until `done` holds; false when it did not within `bound`.
  bool waitUntil(const std::function<bool(const WindowTree&)>& done,
                 std::chrono::milliseconds bound = kBound) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (done(tree()))
        return true;
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::optional<TreeWindow> waitForWindow(const std::string& cls,
                                          std::chrono::milliseconds bound = kBound) const {
    std::optional<TreeWindow> found;
    waitUntil(
        [&](const WindowTree& t) {
          if (const TreeWindow* w = findWindow(t, cls))
            found = *w;
          return found.has_value();
        },
        bound);
    return found;
  }

  // The control once it is shown and `ready` holds for it.
  std::optional<TreeControl> waitForControl(
      const std::string& cls,
      const std::string& name,
      const std::function<bool(const TreeControl&)>& ready = nullptr,
      std::chrono::milliseconds bound = kBound) const {
    std::optional<TreeControl> found;
    waitUntil(
        [&](const WindowTree& t) {
          const TreeControl* c = findControl(t, cls, name);
          if (c && (!ready || ready(*c)))
            found = *c;
          return found.has_value();
        },
        bound);
    return found;
  }

  // Waits for the control to be shown and enabled, and to stay where it is for a moment (a
  // window manager may still be placing a box that just opened), then clicks its centre.
  bool click(const std::string& cls, const std::string& name) const {
    auto ready = [](const TreeControl& c) { return c.enabled && c.w > 0; };
    std::optional<TreeControl> c = waitForControl(cls, name, ready);
    for (int settle = 0; c && settle < 20; ++settle) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      std::optional<TreeControl> again = waitForControl(cls, name, ready);
      const bool still = again && again->x == c->x && again->y == c->y;
      c = again;
      if (still)
        break;
    }
    return c && clickAt(c->centreX(), c->centreY());
  }
  static bool clickAt(int x, int y) {
    // The pointer is moved, seen there, then clicked: xdotool's own "mousemove --sync" waits
    // for a motion it sometimes never sees (where the pointer already is, or after a box
    // closed under it), and the click is lost.
    if (!pointerAt(x, y)) {
      if (!runTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}))
        return false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!pointerAt(x, y)) {
        if (std::chrono::steady_clock::now() >= deadline)
          return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return runTool({"xdotool", "click", "1"});
  }
  static bool pointerAt(int x, int y) {
    Display* display = xDisplay();
    if (!display)
      return false;
    Window root = 0, child = 0;
    int rootX = -1, rootY = -1, winX = 0, winY = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY,
                  &mask);
    return rootX == x && rootY == y;
  }
  // Types into whatever has the keyboard focus.
  static bool type(const std::string& text) {
    return runTool({"xdotool", "type", "--delay", "30", text});
  }
  // Gives one X window the keyboard focus and presses keys ("alt+F4", "ctrl+l") there, as a
  // user at the keyboard. (Keys sent to a window with "key --window" are synthetic: GTK took the
  // first Alt+F4 sent so but not one after a dialog had closed.)
  static bool focusAndPress(const std::string& windowId, const std::string& keys) {
    return runTool({"xdotool", "windowfocus", "--sync", windowId}) &&
           runTool({"xdotool", "key", keys});
  }

  // The X window id of this process's shown window with that title; empty when none shows up.
  std::string windowId(const std::string& title) const {
    std::string out;
    // --all: without it xdotool lists a window that meets any one condition.
    runTool({"xdotool", "search", "--all", "--sync", "--onlyvisible", "--pid", std::to_string(pid_),
             "--name", "^" + title + "$"},
            &out, 10);
    return out.substr(0, out.find('\n'));
  }
  // Every shown window of this process with a title, as X window ids.
  std::vector<std::string> windowIds() const {
    std::string out;
    runTool({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid_), "--name",
             "."},
            &out);
    std::vector<std::string> ids;
    for (size_t begin = 0, end; begin < out.size(); begin = end + 1) {
      end = out.find('\n', begin);
      if (end == std::string::npos)
        end = out.size();
      if (end > begin)
        ids.push_back(out.substr(begin, end - begin));
    }
    return ids;
  }

  // Waits for the shown control of that window class whose drawn text is `text` (buttons
  // without a name: the ones of message boxes) to be enabled and laid out, then clicks its
  // centre. A control just added to a shown window is listed before its first layout.
  bool clickText(const std::string& cls, const std::string& text) const {
    std::optional<TreeControl> found;
    waitUntil([&](const WindowTree& t) {
      const TreeWindow* w = findWindow(t, cls);
      for (size_t i = 0; w && i < w->controls.size(); ++i) {
        if (w->controls[i].text == text && w->controls[i].enabled && w->controls[i].w > 0)
          found = w->controls[i];
      }
      return found.has_value();
    });
    return found && clickAt(found->centreX(), found->centreY());
  }
  // Moves the pointer off every window, so no control is drawn hot.
  static bool parkPointer() { return runTool({"xdotool", "mousemove", "--sync", "0", "0"}); }

  // True when no other shown top-level window lies above it, over any part of it. Under a window
  // manager the root holds its frames (and windows of its own, off the screen): the frame
  // around the window is what is compared.
  static bool isTopmost(const std::string& windowId) {
    Display* x = xDisplay();
    if (!x)
      return false;
    Window root = 0, parent = 0;
    Window frame = std::strtoul(windowId.c_str(), nullptr, 10);
    for (int depth = 0; depth < 16; ++depth) {
      Window* inner = nullptr;
      unsigned innerCount = 0;
      if (!XQueryTree(x, frame, &root, &parent, &inner, &innerCount))
        return false;
      if (inner)
        XFree(inner);
      if (parent == root || parent == 0)
        break;
      frame = parent;
    }
    auto shownRect = [&](Window w, XWindowAttributes& a) {
      return XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
    };
    XWindowAttributes own{};
    if (!shownRect(frame, own))
      return false;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
      return false;
    bool seen = false, covered = false;
    // Bottom to top: whatever is shown after the frame and overlaps it lies above it.
    for (unsigned i = 0; i < count && !covered; ++i) {
      if (children[i] == frame) {
        seen = true;
        continue;
      }
      XWindowAttributes a{};
      if (seen && shownRect(children[i], a) && a.x < own.x + own.width && own.x < a.x + a.width &&
          a.y < own.y + own.height && own.y < a.y + a.height)
        covered = true;
    }
    if (children)
      XFree(children);
    return seen && !covered;
  }

  // What the screen shows in the rectangle (device pixels), as an ARGB32 surface.
  static toolkit::CairoSurfacePtr screenshot(int x, int y, int w, int h) {
    GdkDisplay* display = openDisplay();
    if (!display)
      return nullptr;
    gdk_display_sync(display);
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    toolkit::GObjectPtr<GdkPixbuf> pixels(gdk_pixbuf_get_from_window(root, x, y, w, h));
    if (!pixels)
      return nullptr;
    toolkit::CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    toolkit::CairoPtr cr(cairo_create(surface.get()));
    gdk_cairo_set_source_pixbuf(cr.get(), pixels.get(), 0, 0);
    cairo_paint(cr.get());
    cairo_surface_flush(surface.get());
    return surface;
  }
  static toolkit::CairoSurfacePtr screenshot(const TreeWindow& window) {
    return screenshot(window.x, window.y, window.w, window.h);
  }

 private:
  static GdkDisplay* openDisplay() {
    static GdkDisplay* display = [] {
      gdk_set_allowed_backends("x11");
      return gdk_init_check(nullptr, nullptr) ? gdk_display_get_default() : nullptr;
    }();
    return display;
  }

  static Display* xDisplay() {
    GdkDisplay* display = openDisplay();
    return display ? gdk_x11_display_get_xdisplay(display) : nullptr;
  }

  pid_t pid_;
  std::string treeFile_;
};

// A plain window of the test process over a rectangle of the screen, on top of everything
// while it lives.
class CoveringWindow {
 public:
  CoveringWindow(int x, int y, int w, int h) {
    if (!WindowDriver::available())
      return;
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_TOPLEVEL;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.x = x;
    attributes.y = y;
    attributes.width = w;
    attributes.height = h;
    window_ = gdk_window_new(nullptr, &attributes, GDK_WA_X | GDK_WA_Y);
    gdk_window_show(window_);
    gdk_window_raise(window_);
    gdk_display_sync(gdk_window_get_display(window_));
  }
  ~CoveringWindow() {
    if (window_)
      gdk_window_destroy(window_);
  }
  CoveringWindow(const CoveringWindow&) = delete;
  CoveringWindow& operator=(const CoveringWindow&) = delete;

 private:
  GdkWindow* window_ = nullptr;  // destroyed with this object
};

// Compares a screenshot with tests/e2e/data/<name>.png (tolerances of the skin pictures: some
// text and a few bars may differ, the layout may not). KV_UPDATE_REFERENCES=1 writes the
// reference instead. A picture that differs is kept beside the build for a look.
inline void expectMatchesReference(cairo_surface_t* shot, const std::string& name) {
  ASSERT_NE(shot, nullptr) << name;
  const std::string reference = std::string(KV_E2E_DATA) + "/" + name + ".png";
  const char* update = std::getenv("KV_UPDATE_REFERENCES");
  if (update && std::string(update) == "1") {
    ASSERT_EQ(cairo_surface_write_to_png(shot, reference.c_str()), CAIRO_STATUS_SUCCESS);
  }
  toolkit::CairoSurfacePtr expected(cairo_image_surface_create_from_png(reference.c_str()));
  ASSERT_EQ(cairo_surface_status(expected.get()), CAIRO_STATUS_SUCCESS) << reference;
  toolkit::CairoSurfacePtr argb(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(expected.get()),
                                 cairo_image_surface_get_height(expected.get())));
  toolkit::CairoPtr cr(cairo_create(argb.get()));
  cairo_set_source_surface(cr.get(), expected.get(), 0, 0);
  cairo_paint(cr.get());
  cairo_surface_flush(argb.get());
  const testing_support::ImageDifference d = testing_support::compareImages(shot, argb.get());
  const bool same = d.badShare < 0.01 && d.mean < 2.0;
  if (!same) {
    const std::string actual = name + "-actual.png";
    cairo_surface_write_to_png(shot, actual.c_str());
    ADD_FAILURE() << name << " differs from " << reference << " (share of bad pixels " << d.badShare
                  << ", mean " << d.mean << "); the screenshot is " << actual;
  }
}

}  // namespace e2e

#endif  // TESTS_E2E_WINDOW_DRIVER_H_
