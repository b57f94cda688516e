// A skinned window on a real X display (the tests run under Xvfb), driven by xdotool.
#include "ui/toolkit/window_impl_base.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "support/spin_until.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/edit_ui.h"

namespace toolkit {
namespace {

using toolkit_testing::MemoryFiles;

// The tests rely on this layout: a 40-high title row, then a 30-high row inset 10 on the left that
// holds the 180-wide edit and, after 10 of padding, the 80-wide button; mininfo and size feed the
// size-hint test.
constexpr char kSkin[] = R"(<Window size="300,120" mininfo="200,100" caption="0,0,0,40"
                                    roundcorner="9,9" bkcolor="#FFFFFFFF">
  <VerticalLayout>
    <HorizontalLayout height="40"><Label name="title" text="title" /></HorizontalLayout>
    <HorizontalLayout height="30" inset="10,0,10,0" childpadding="10">
      <Edit name="pathedit" width="180" bkcolor="#FFEEEEEE" />
      <Button name="okbtn" width="80" bkcolor="#FF2F80ED" text="OK" />
    </HorizontalLayout>
    <Control />
  </VerticalLayout></Window>)";

// Records each click, textchanged, killfocus and setfocus notification as "type:sender name" in
// `seen`; finalFlag must point at a bool that outlives the window, because OnFinalMessage writes
// through it.
class TestWindow : public WindowImplBase {
 public:
  std::string GetWindowClassName() const override { return "TestWindow"; }
  std::string GetSkinFile() override { return "win.xml"; }
  void InitWindow() override {
    for (const char* type : {"click", "textchanged", "killfocus", "setfocus"})
      GetNotifyPump().Add(type, "", [this](Notification& m) {
        seen.push_back(m.type + ":" + m.sender->GetName());
      });
  }
  void OnFinalMessage() override { *finalFlag = true; }
  std::vector<std::string> seen;
  bool* finalFlag = nullptr;
};

using testing_support::spinUntil;

// The bounds the window asks the window manager to keep its size in (WM_NORMAL_HINTS):
// {min width, min height, max width, max height}, 0 where a bound is not given.
using SizeBounds = std::array<long, 4>;
// Reads the window's WM_NORMAL_HINTS straight from the X server and returns zeros when the window
// has no GdkWindow or no such property, so callers can poll until the hints the window set match.
SizeBounds sizeBounds(CWindowWnd& window) {
  SizeBounds bounds{};
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window.GetHWND()));
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  // Asks for 18 four-byte items, the full ICCCM size-hints record.
  if (!gdkWindow || !gdk_property_get(gdkWindow, gdk_atom_intern_static_string("WM_NORMAL_HINTS"),
                                      GDK_NONE, 0, 18 * 4, FALSE, &type, &format, &length, &data))
    return bounds;
  // Format 32 comes as longs: flags, then x, y, width, height, min and max sizes.
  const auto* hints = reinterpret_cast<const long*>(data);
  // These are the ICCCM PMinSize and PMaxSize flag bits; each bound pair is copied only when its
  // flag is set, so a minimum without a maximum yields {min w, min h, 0, 0}.
  constexpr long kMinSize = 1 << 4, kMaxSize = 1 << 5;
  // Makes sure hints[0] through hints[8] lie inside the returned data before any of them is read.
  if (format == 32 && length >= static_cast<gint>(9 * sizeof(long))) {
    if (hints[0] & kMinSize)
      bounds = {hints[5], hints[6], 0, 0};
    if (hints[0] & kMaxSize) {
      bounds[2] = hints[7];
      bounds[3] = hints[8];
    }
  }
  g_free(data);
  return bounds;
}

// Runs xdotool and waits for it; status starts at 1 so a spawn that never sets it still reads as
// failure, and only a zero exit counts as success.
bool xdotool(std::vector<std::string> args) {
  std::vector<char*> argv;
  args.insert(args.begin(), "xdotool");
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 1;
  bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                          nullptr, nullptr, &status, nullptr);
  return ran && status == 0;
}

class WindowTest : public ::testing::Test {
 protected:
  // Skips instead of failing when there is no display or no xdotool. It then waits until the X
  // server reports the window mapped at x 100, because At and ClickAt add the origin and would aim
  // wrong before the move lands.
  void SetUp() override {
    if (!InitGtk(nullptr, nullptr))
      GTEST_SKIP() << "no display";
    gchar* tool = g_find_program_in_path("xdotool");
    bool haveTool = tool != nullptr;
    g_free(tool);
    if (!haveTool)
      GTEST_SKIP() << "xdotool missing";
    files_.set("win.xml", kSkin);
    window_.finalFlag = &final_;
    ASSERT_TRUE(window_.Create(nullptr, "toolkit test"));
    window_.MoveWindow(100, 100, 300, 120);
    window_.ShowWindow();
    ASSERT_TRUE(spinUntil([&] { return Origin().left == 100 && Mapped(); }));
  }
  bool Mapped() { return gtk_widget_get_mapped(GTK_WIDGET(window_.GetHWND())); }
  // The window's position on the screen, from the X server.
  Rect Origin() {
    // -1 marks a window that has no GdkWindow yet; left/right and top/bottom both carry the origin
    // point.
    int x = -1, y = -1;
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_.GetHWND())))
      gdk_window_get_origin(w, &x, &y);
    return {x, y, x, y};
  }
  // Screen coordinates of a point in the window.
  std::vector<std::string> At(int x, int y) {
    Rect o = Origin();
    return {"mousemove", "--sync", std::to_string(o.left + x), std::to_string(o.top + y)};
  }
  void ClickAt(int x, int y) {
    auto args = At(x, y);
    args.insert(args.end(), {"click", "1"});
    ASSERT_TRUE(xdotool(args));
  }
  bool Saw(const std::string& what) {
    return std::find(window_.seen.begin(), window_.seen.end(), what) != window_.seen.end();
  }

  MemoryFiles files_;
  bool final_ = false;
  TestWindow window_;
};

TEST_F(WindowTest, ShowsTheSkinAndDeliversAClick) {
  // Inset 10, edit 180 and padding 10 put okbtn at x 200 to 280, and the 40-high title row puts it
  // at y 40 to 70; (240, 55) is its centre.
  EXPECT_EQ(window_.GetPaintManager().FindControl("okbtn")->GetPos(), (Rect{200, 40, 280, 70}));
  ClickAt(240, 55);
  EXPECT_TRUE(spinUntil([&] { return Saw("click:okbtn"); }));
  // Closing ends in OnFinalMessage setting final_, after which the handle is cleared.
  window_.Close(1);
  EXPECT_TRUE(spinUntil([&] { return final_; }));
  EXPECT_EQ(window_.GetHWND(), nullptr);
}

TEST_F(WindowTest, TypingGoesThroughTheRealEntry) {
  // (60, 55) lands inside the edit, which brings up a real GTK entry only on demand, so the test
  // waits for the entry before checking focus.
  ClickAt(60, 55);
  ASSERT_TRUE(spinUntil([&] { return window_.GetEditEntryForTesting() != nullptr; }));
  GtkWidget* entry = window_.GetEditEntryForTesting();
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_has_focus(entry); }));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "D:/games"}));
  auto* edit = static_cast<CEditUI*>(window_.FindControl("pathedit"));
  EXPECT_TRUE(spinUntil([&] { return edit->GetText() == "D:/games"; })) << edit->GetText();
  EXPECT_TRUE(Saw("textchanged:pathedit"));
  // Pressing elsewhere takes the focus away: the entry goes, the edit keeps the text.
  ClickAt(240, 55);
  EXPECT_TRUE(spinUntil([&] { return Saw("killfocus:pathedit") && Saw("click:okbtn"); }));
  EXPECT_EQ(window_.GetEditEntryForTesting(), nullptr);
  EXPECT_EQ(edit->GetText(), "D:/games");
}

// The pointer must be grabbed before it moves, or the relative move is not taken as a drag. The
// 40, 30 move must shift the origin by exactly that, and a caption drag must raise no notification
// at all.
TEST_F(WindowTest, DraggingTheCaptionMovesTheWindow) {
  EXPECT_TRUE(window_.IsCaptionHit(20, 10));
  EXPECT_FALSE(window_.IsCaptionHit(240, 55));  // the button, below the band anyway
  EXPECT_FALSE(window_.IsCaptionHit(20, 80));
  Rect before = Origin();
  auto press = At(20, 10);
  press.insert(press.end(), {"mousedown", "1"});
  ASSERT_TRUE(xdotool(press));
  // The move starts when the window has seen the press (it grabs the pointer).
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  ASSERT_TRUE(spinUntil([&] { return gdk_display_device_is_grabbed(display, pointer); }));
  ASSERT_TRUE(xdotool({"mousemove_relative", "--sync", "40", "30"}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  EXPECT_TRUE(spinUntil([&] { return Origin().left == before.left + 40; }))
      << Origin().left << "," << Origin().top;
  EXPECT_EQ(Origin().top, before.top + 30);
  EXPECT_TRUE(window_.seen.empty());
}

// Without sizebox, minimum and maximum both equal the 300x120 skin size; with it, the minimum
// comes from mininfo 200x100 and no maximum is set. Each case rewrites win.xml before Create so
// the new window loads it.
TEST_F(WindowTest, OnlyASkinWithASizeBoxLetsTheWindowBeResized) {
  std::string sizable = kSkin;
  sizable.insert(sizable.find("caption="), "sizebox=\"4,4,4,4\" ");
  const struct {
    const char* what;
    std::string skin;
    SizeBounds bounds;
  } cases[] = {
      {"no size box: the skin's size, fixed", kSkin, {300, 120, 300, 120}},
      {"a size box: down to the skin's least size", sizable, {200, 100, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files_.set("win.xml", c.skin);
    bool gone = false;
    TestWindow window;
    window.finalFlag = &gone;
    ASSERT_TRUE(window.Create(nullptr, c.what));
    window.ShowWindow();
    EXPECT_TRUE(spinUntil([&] { return sizeBounds(window) == c.bounds; }))
        << sizeBounds(window)[0] << "x" << sizeBounds(window)[1] << " to " << sizeBounds(window)[2]
        << "x" << sizeBounds(window)[3];
    window.Close(1);
    ASSERT_TRUE(spinUntil([&] { return gone; }));
  }
}

// Two boxes share one owner; the owner must stay insensitive until the last box has closed, not
// come back when the first of them closes.
TEST_F(WindowTest, TheOwnerTakesInputAgainOnlyWhenItsLastBoxCloses) {
  GtkWidget* owner = GTK_WIDGET(window_.GetHWND());
  bool firstGone = false, secondGone = false;
  TestWindow first, second;
  first.finalFlag = &firstGone;
  second.finalFlag = &secondGone;
  ASSERT_TRUE(first.Create(&window_, "first box"));
  ASSERT_TRUE(second.Create(&window_, "box over the box"));
  first.ShowWindow();
  EXPECT_FALSE(gtk_widget_get_sensitive(owner));
  second.ShowWindow();
  second.Close(1);
  ASSERT_TRUE(spinUntil([&] { return secondGone; }));
  EXPECT_FALSE(gtk_widget_get_sensitive(owner)) << "the first box is still open";
  first.Close(1);
  ASSERT_TRUE(spinUntil([&] { return firstGone; }));
  EXPECT_TRUE(gtk_widget_get_sensitive(owner));
}

}  // namespace
}  // namespace toolkit
