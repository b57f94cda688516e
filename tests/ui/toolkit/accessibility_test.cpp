// What a screen reader and a keyboard user get from a skinned tree: roles, names and states of
// the controls, the focus chain and its ring, the accessible objects of a shown window and what
// kind of window a screen reader is told it is.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/spin_until.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/accessible_facts.h"
#include "ui/toolkit/cairo_ptr.h"
#include "ui/toolkit/focus_ring.h"
#include "ui/toolkit/option_ui.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/skin_loader.h"
#include "ui/toolkit/window_impl_base.h"

namespace toolkit {
namespace {

using toolkit_testing::MemoryFiles;

// Twelve leaf controls, each set up for one rule the tests check. "@box_title" and "@close_name"
// are keys that the fixture's text lookup turns into text. "empty" has no text at all, and "rich"
// carries escaped markup. The tab layout's selectedid="1" shows its second page, "bar", so
// "hiddenpage" sits on a page that is not shown. TestWindow loads this same file, so the window
// tests see these controls too.
constexpr char kSkin[] = R"(<Window size="300,200" caption="0,0,0,30">
  <VerticalLayout>
    <HorizontalLayout height="30">
      <Label name="title" text="@box_title" />
      <Button name="closebtn" accname="@close_name" tooltip="tip" width="30" />
    </HorizontalLayout>
    <Label name="empty" height="20" />
    <Label name="rich" height="20" showhtml="true" text="a&lt;c #FF0000&gt;red&lt;/c&gt;&lt;n&gt;b" />
    <HorizontalLayout height="30">
      <Option name="tick" text="agree" />
      <Option name="r1" group="g" text="one" selected="true" />
      <Button name="off" text="off" enabled="false" />
      <Edit name="path" text="/x" tooltip="folder" />
    </HorizontalLayout>
    <TabLayout name="tabs" height="30" selectedid="1">
      <Button name="hiddenpage" text="hidden" />
      <Progress name="bar" text="" value="40" labelledby="title" />
    </TabLayout>
    <HorizontalLayout height="30">
      <Button name="plain" tooltip="@close_name" width="30" />
      <Button name="ok" text="OK" default="true" />
    </HorizontalLayout>
  </VerticalLayout></Window>)";

// Every test starts from this skin, laid out in a PaintManager of its own. The text lookup and the
// keyboard cues are set through free or static calls and so outlast the test, which is why
// TearDown puts both back.
class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the two keys the skin uses resolve; any other key gets no text.
    setTextLookup([](const std::string& key) -> std::optional<std::string> {
      if (key == "close_name")
        return "关闭";
      if (key == "box_title")
        return "提示";
      return std::nullopt;
    });
    // win.xml has to be in files_ before anything loads it by that name: both Load below and
    // TestWindow's GetSkinFile.
    files_.set("win.xml", kSkin);
    auto skin = SkinLoader().Load("win.xml");
    // A fatal failure here ends SetUp, and gtest then runs no test body on a half-built manager.
    ASSERT_TRUE(skin);
    manager_.AttachSkin(std::move(*skin));
    // Lays the tree out once, so controls have positions before focus moves or extents are read.
    manager_.LayoutIfNeeded();
  }
  void TearDown() override {
    setTextLookup(nullptr);
    PaintManager::SetKeyboardCues(false);
  }
  CControlUI* Find(const char* name) { return manager_.FindControl(name); }

  MemoryFiles files_;
  PaintManager manager_;
};

TEST_F(AccessibilityTest, ControlsInReadingOrderWithRolesNamesAndStates) {
  struct Expected {
    const char* control;
    AccessibleRole role;
    const char* name;
  };
  // The order follows the skin. "empty" (no text) and "hiddenpage" (on the page not shown) are
  // left out, so twelve controls give ten entries.
  const Expected expected[] = {
      {"title", AccessibleRole::Label, "提示"},
      {"closebtn", AccessibleRole::PushButton, "关闭"},  // accname before the tool tip
      {"rich", AccessibleRole::Label, "ared\nb"},        // markup stripped
      {"tick", AccessibleRole::CheckBox, "agree"},
      {"r1", AccessibleRole::RadioButton, "one"},
      {"off", AccessibleRole::PushButton, "off"},
      {"path", AccessibleRole::Entry, "folder"},      // the text is its value, not its name
      {"bar", AccessibleRole::ProgressBar, "提示"},   // the selected page only; its label
      {"plain", AccessibleRole::PushButton, "关闭"},  // picture only: the tool tip
      {"ok", AccessibleRole::PushButton, "OK"},
  };
  std::vector<CControlUI*> controls = AccessibleControls(manager_.GetRoot());
  // Asserting the count first keeps the loop from indexing past either list.
  ASSERT_EQ(controls.size(), std::size(expected));
  for (size_t i = 0; i < controls.size(); ++i) {
    SCOPED_TRACE(expected[i].control);
    EXPECT_EQ(controls[i]->GetName(), expected[i].control);
    EXPECT_EQ(AccessibleRoleOf(*controls[i]), expected[i].role);
    EXPECT_EQ(AccessibleNameOf(*controls[i]), expected[i].name);
  }
  // The edit's own text comes out as its accessible text, while its name came from the tool tip.
  EXPECT_EQ(AccessibleTextOf(*Find("path")), "/x");

  AccessibleFacts r1 = AccessibleFactsOf(*Find("r1"));
  // r1 is selected in the skin, and that shows as checked.
  EXPECT_TRUE(r1.checked && r1.enabled && r1.focusable);
  EXPECT_FALSE(AccessibleFactsOf(*Find("off")).enabled);
  AccessibleFacts bar = AccessibleFactsOf(*Find("bar"));
  EXPECT_EQ(bar.value, 40);
  // The skin gives the bar a value but no maximum, and the facts report 100 for it.
  EXPECT_EQ(bar.maximum, 100);
  EXPECT_TRUE(AccessibleFactsOf(*Find("path")).editable);
}

// The chain holds six controls: closebtn, tick, r1, path, plain and ok. The labels and the
// progress bar take no focus. With nothing focused, eight steps forward run through all six and
// wrap to closebtn and tick. Three steps back from tick then reach closebtn, wrap to ok, and stop
// at plain.
TEST_F(AccessibilityTest, TabGoesRoundTheEnabledShownControls) {
  // Each step has to report a move, and the name of whatever then holds focus is recorded, so the
  // list is the chain in the order walked.
  auto chain = [&](FocusDirection direction, int steps) {
    std::vector<std::string> names;
    for (int i = 0; i < steps; ++i) {
      EXPECT_TRUE(manager_.MoveFocus(direction));
      names.push_back(manager_.GetFocus()->GetName());
    }
    return names;
  };
  // Disabled ("off") and hidden-page ("hiddenpage") controls are skipped; the chain wraps.
  EXPECT_EQ(chain(FocusDirection::Forward, 8),
            (std::vector<std::string>{"closebtn", "tick", "r1", "path", "plain", "ok", "closebtn",
                                      "tick"}));
  EXPECT_EQ(chain(FocusDirection::Backward, 3),
            (std::vector<std::string>{"closebtn", "ok", "plain"}));

  // Focus is cleared before each FocusDefaultButton call, so the GetFocus checked after it can
  // only come from that call: the button with default="true".
  manager_.SetFocus(nullptr);
  EXPECT_TRUE(manager_.FocusDefaultButton());
  EXPECT_EQ(manager_.GetFocus(), Find("ok"));
  // Once "ok" is disabled, no default button can take focus and the call reports false.
  Find("ok")->SetEnabled(false);
  manager_.SetFocus(nullptr);
  EXPECT_FALSE(manager_.FocusDefaultButton());
}

// FocusForKeyboard moves focus only while keyboard cues are on, and never to a disabled control.
// When it refuses, the focus stays where it was, here on tick.
TEST_F(AccessibilityTest, FocusGoesIntoWhatAKeyOpenedOnly) {
  manager_.SetFocus(Find("tick"));
  // A pointer user's focus stays where the click left it.
  EXPECT_FALSE(manager_.FocusForKeyboard(Find("path")));
  EXPECT_EQ(manager_.GetFocus(), Find("tick"));
  // The cues are process-wide, which is why TearDown turns them off again.
  PaintManager::SetKeyboardCues(true);
  EXPECT_FALSE(manager_.FocusForKeyboard(Find("off")));  // disabled
  EXPECT_TRUE(manager_.FocusForKeyboard(Find("path")));
  EXPECT_EQ(manager_.GetFocus(), Find("path"));
}

// A pill-shaped primary button of the primary colour, and a button in the window's corner.
constexpr char kRingSkin[] = R"(<Window size="200,100">
  <VerticalLayout inset="20,20,20,20" bkcolor="#FFFFFFFF">
    <Button name="install" width="120" height="44"
            normalimage="file='pill.png' corner='22,22,22,22'" />
    <Button name="corner" float="true" pos="180,0,200,20" />
  </VerticalLayout></Window>)";

// The pill picture is exactly 120 by 44, the size the skin gives "install", so the button paints
// solid kBlue. The client size is set to 200 by 100 to match the surface Pixel draws into.
class FocusRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.set("ring.xml", kRingSkin);
    files_.set("pill.png", toolkit_testing::makePng(120, 44, kBlue));
    auto skin = SkinLoader().Load("ring.xml");
    ASSERT_TRUE(skin);
    manager_.AttachSkin(std::move(*skin));
    manager_.SetClientSize({200, 100});
  }
  void TearDown() override { PaintManager::SetKeyboardCues(false); }

  // The colour at (x, y) of a frame drawn now.
  uint32_t Pixel(int x, int y) {
    // Each call draws a whole new frame into a fresh surface, so what it reads reflects the focus,
    // cues and window activity as they stand at that moment.
    CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100));
    CairoPtr cr(cairo_create(surface.get()));
    manager_.Paint(cr.get(), {0, 0, 200, 100});
    // Flushing makes cairo's pending drawing reach the memory read below.
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    // An ARGB32 pixel is one native-endian 32-bit word, four bytes per column and stride bytes per
    // row. It therefore reads back as 0xAARRGGBB and compares directly with the constants.
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
  }

  // Both colours are opaque, so cairo's premultiplied storage leaves them as written.
  static constexpr uint32_t kBlue = 0xFF2F6BFF;
  static constexpr uint32_t kWhite = 0xFFFFFFFF;
  MemoryFiles files_;
  PaintManager manager_;
};

// Rows traced from the button's top edge at y = 20: row 21 is inside it, 19 is the one-pixel light
// line, 18 and 17 are the two-pixel dark line, and 16 is clear. Row 66 lies past the bottom edge
// at 64, in the matching dark line there.
TEST_F(FocusRingTest, TwoLinesAroundTheButtonsShapeOnlyInTheActiveWindowAfterAKey) {
  manager_.SetFocus(manager_.FindControl("install"));  // (20, 20) to (140, 64)
  EXPECT_EQ(Pixel(80, 18), kWhite) << "no ring before a key is used";

  PaintManager::SetKeyboardCues(true);
  struct Expected {
    int x, y;
    uint32_t colour;
    const char* where;
  };
  const Expected ring[] = {
      {80, 21, kBlue, "the button as it is drawn"},
      {80, 19, kFocusRingLight, "the light line against the blue button"},
      {80, 18, kFocusRingDark, "the dark line against the white window"},
      {80, 17, kFocusRingDark, "two pixels of it"},
      {80, 16, kWhite, "nothing beyond"},
      {80, 66, kFocusRingDark, "below the button too"},
      {18, 18, kWhite, "the round corner: the ring bends with the pill"},
  };
  for (const Expected& e : ring)
    EXPECT_EQ(Pixel(e.x, e.y), e.colour) << e.where << " at " << e.x << "," << e.y;

  // Another window has the keyboard: this one shows no ring until it is active again.
  manager_.SetWindowActive(false);
  EXPECT_EQ(Pixel(80, 18), kWhite);
  manager_.SetWindowActive(true);
  EXPECT_EQ(Pixel(80, 18), kFocusRingDark);
  // (80, 42) is inside the button. The press turns the process-wide cues off, and the ring goes
  // with them.
  manager_.ButtonDown(80, 42);  // a pointer press hides the cues again
  EXPECT_FALSE(PaintManager::HasKeyboardCues());
  EXPECT_EQ(Pixel(80, 18), kWhite);
}

// The corner button's right and top edges lie on the window's edges at x = 200 and y = 0, so there
// the ring is drawn inside the button. Its left edge at x = 180 has room, so x = 178 is outside
// it.
TEST_F(FocusRingTest, WhereTheWindowEndsTheRingRunsInside) {
  PaintManager::SetKeyboardCues(true);
  manager_.SetFocus(manager_.FindControl("corner"));  // (180, 0) to (200, 20)
  EXPECT_EQ(Pixel(178, 10), kFocusRingDark) << "outside where there is room";
  EXPECT_EQ(Pixel(199, 10), kFocusRingDark) << "inside at the window's right edge";
  EXPECT_EQ(Pixel(190, 0), kFocusRingDark) << "inside at its top edge";
}

// TestWindow loads the fixture's win.xml. Once made, it registers a click handler with an empty
// control name, which the pump matches for any sender, so clicks lists every clicked control in
// order.
class TestWindow : public WindowImplBase {
 public:
  std::string GetWindowClassName() const override { return "AccessibleWindow"; }
  std::string GetSkinFile() override { return "win.xml"; }
  void InitWindow() override {
    GetNotifyPump().Add("click", "",
                        [this](Notification& m) { clicks.push_back(m.sender->GetName()); });
  }
  std::vector<std::string> clicks;
};

using testing_support::spinUntil;

TEST_F(AccessibilityTest, AShownWindowGivesItsControlsToItsAccessible) {
  // Without a display GTK cannot start, and the test is skipped rather than failed.
  if (!InitGtk(nullptr, nullptr))
    GTEST_SKIP() << "no display";
  auto owned = std::make_unique<TestWindow>();
  TestWindow& window = *owned;
  ASSERT_TRUE(window.Create(nullptr, "accessible test"));
  window.MoveWindow(50, 60, 300, 200);
  window.ShowWindow();
  // The accessible queries below need the window mapped, so the main loop is spun until it is.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.GetHWND())); }));

  AtkObject* top = gtk_widget_get_accessible(GTK_WIDGET(window.GetHWND()));
  // The window's accessible has one child for the drawing surface. Under it are the ten controls
  // in the reading order of the first test, so index 1 is closebtn, 3 is tick and 6 is path.
  ASSERT_EQ(atk_object_get_n_accessible_children(top), 1);
  // atk_object_ref_accessible_child returns a new reference each time. close holds its reference
  // to the end of the test, so it can still be asked about after the window is gone.
  GObjectPtr<AtkObject> surface(atk_object_ref_accessible_child(top, 0));
  ASSERT_EQ(atk_object_get_n_accessible_children(surface.get()), 10);
  GObjectPtr<AtkObject> close(atk_object_ref_accessible_child(surface.get(), 1));
  EXPECT_EQ(atk_object_get_role(close.get()), ATK_ROLE_PUSH_BUTTON);
  EXPECT_STREQ(atk_object_get_name(close.get()), "关闭");
  EXPECT_EQ(atk_object_get_index_in_parent(close.get()), 1);
  EXPECT_EQ(atk_object_get_parent(close.get()), surface.get());

  // Extents: the control's rectangle, on screen from the window's origin.
  const Rect pos = window.FindControl("closebtn")->GetPos();
  int x = 0, y = 0, w = 0, h = 0, ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window.GetHWND())), &ox, &oy);
  // ATK_XY_SCREEN asks for screen coordinates, so the expected rectangle is the control's
  // window-relative position shifted by the window's origin.
  atk_component_get_extents(ATK_COMPONENT(close.get()), &x, &y, &w, &h, ATK_XY_SCREEN);
  EXPECT_EQ((Rect{x, y, x + w, y + h}),
            (Rect{ox + pos.left, oy + pos.top, ox + pos.right, oy + pos.bottom}));

  // Focus and action reach the control; the action runs after the call returns.
  ASSERT_TRUE(atk_component_grab_focus(ATK_COMPONENT(close.get())));
  EXPECT_EQ(window.GetPaintManager().GetFocus(), window.FindControl("closebtn"));
  GObjectPtr<AtkStateSet> states(atk_object_ref_state_set(close.get()));
  EXPECT_TRUE(atk_state_set_contains_state(states.get(), ATK_STATE_FOCUSED));
  GObjectPtr<AtkObject> tick(atk_object_ref_accessible_child(surface.get(), 3));
  EXPECT_EQ(atk_object_get_role(tick.get()), ATK_ROLE_CHECK_BOX);
  // The action reports success at once, but the click is delivered later from the main loop. Right
  // after the call clicks is still empty, and only spinning fills it.
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(tick.get()), 0));
  EXPECT_TRUE(window.clicks.empty());
  ASSERT_TRUE(spinUntil([&] { return !window.clicks.empty(); }));
  EXPECT_TRUE(static_cast<COptionUI*>(window.FindControl("tick"))->IsSelected());
  GObjectPtr<AtkStateSet> ticked(atk_object_ref_state_set(tick.get()));
  EXPECT_TRUE(atk_state_set_contains_state(ticked.get(), ATK_STATE_CHECKED));

  // The focused edit is the real text field, under the edit's name.
  GObjectPtr<AtkObject> edit(atk_object_ref_accessible_child(surface.get(), 6));
  // Grabbing focus on the edit puts a real GTK entry in place. Child 6 is then fetched again and
  // is that entry's own accessible, still named by the edit's tool tip.
  ASSERT_TRUE(atk_component_grab_focus(ATK_COMPONENT(edit.get())));
  ASSERT_NE(window.GetEditEntryForTesting(), nullptr);
  GObjectPtr<AtkObject> field(atk_object_ref_accessible_child(surface.get(), 6));
  EXPECT_EQ(field.get(), gtk_widget_get_accessible(window.GetEditEntryForTesting()));
  EXPECT_STREQ(atk_object_get_name(field.get()), "folder");

  // A control that goes leaves a defunct object behind, not a dangling one.
  window.Close(1);
  ASSERT_TRUE(spinUntil([&] { return window.GetHWND() == nullptr; }));
  owned.reset();
  GObjectPtr<AtkStateSet> gone(atk_object_ref_state_set(close.get()));
  EXPECT_TRUE(atk_state_set_contains_state(gone.get(), ATK_STATE_DEFUNCT));
}

// A window made with a parent and kToolWindow is reported as a modal dialog, and a plain top-level
// one as a frame. An untitled kToolWindow | kNoActivate window is not among the application's
// children at all.
TEST_F(AccessibilityTest, BoxesAreModalDialogsAndShadowsAreLeftOut) {
  if (!InitGtk(nullptr, nullptr))
    GTEST_SKIP() << "no display";
  // The application's accessible, made when GTK starts as the accessibility bridge makes it.
  AtkObject* app = atk_get_root();
  auto main = std::make_unique<TestWindow>();
  auto box = std::make_unique<TestWindow>();
  auto shadow = std::make_unique<TestWindow>();
  ASSERT_TRUE(main->Create(nullptr, "main"));
  ASSERT_TRUE(box->Create(main.get(), "box", kToolWindow));
  ASSERT_TRUE(shadow->Create(nullptr, "", kToolWindow | kNoActivate));
  for (TestWindow* w : {main.get(), shadow.get(), box.get()})
    w->ShowWindow(true, false);
  ASSERT_TRUE(spinUntil([&] {
    return gtk_widget_get_mapped(GTK_WIDGET(box->GetHWND())) &&
           gtk_widget_get_mapped(GTK_WIDGET(shadow->GetHWND()));
  }));
  auto accessible = [](TestWindow& w) {
    return gtk_widget_get_accessible(GTK_WIDGET(w.GetHWND()));
  };

  EXPECT_EQ(atk_object_get_role(accessible(*main)), ATK_ROLE_FRAME);
  EXPECT_EQ(atk_object_get_role(accessible(*box)), ATK_ROLE_DIALOG);
  GObjectPtr<AtkStateSet> states(atk_object_ref_state_set(accessible(*box)));
  EXPECT_TRUE(atk_state_set_contains_state(states.get(), ATK_STATE_MODAL));
  std::vector<AtkObject*> listed;
  // Each child reference is dropped at the end of its iteration. listed keeps only the addresses,
  // and they are used for comparison and never dereferenced.
  for (int i = 0; i < atk_object_get_n_accessible_children(app); ++i) {
    GObjectPtr<AtkObject> child(atk_object_ref_accessible_child(app, i));
    listed.push_back(child.get());
  }
  auto isListed = [&](TestWindow& w) {
    return std::find(listed.begin(), listed.end(), accessible(w)) != listed.end();
  };
  EXPECT_TRUE(isListed(*main));
  EXPECT_TRUE(isListed(*box));
  EXPECT_FALSE(isListed(*shadow)) << "nothing a user can act on";
  // The box goes before main, the window it was made with as parent.
  box.reset();
  shadow.reset();
  main.reset();
}

}  // namespace
}  // namespace toolkit
