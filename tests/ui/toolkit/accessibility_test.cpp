// What a screen reader and a keyboard user get from a skinned tree: roles, names and states of
// the controls, the focus chain and its ring, and the accessible objects of a shown window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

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
#include "ui/toolkit/option_ui.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/skin_loader.h"
#include "ui/toolkit/window_impl_base.h"

namespace toolkit {
namespace {

using toolkit_testing::MemoryFiles;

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
      <Progress name="bar" text="" value="40" />
    </TabLayout>
    <HorizontalLayout height="30">
      <Button name="plain" tooltip="@close_name" width="30" />
      <Button name="ok" text="OK" default="true" />
    </HorizontalLayout>
  </VerticalLayout></Window>)";

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setTextLookup([](const std::string& key) -> std::optional<std::string> {
      if (key == "close_name")
        return "关闭";
      if (key == "box_title")
        return "提示";
      return std::nullopt;
    });
    files_.set("win.xml", kSkin);
    auto skin = SkinLoader().Load("win.xml");
    ASSERT_TRUE(skin);
    manager_.AttachSkin(std::move(*skin));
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
  const Expected expected[] = {
      {"title", AccessibleRole::Label, "提示"},
      {"closebtn", AccessibleRole::PushButton, "关闭"},  // accname before the tool tip
      {"rich", AccessibleRole::Label, "ared\nb"},        // markup stripped
      {"tick", AccessibleRole::CheckBox, "agree"},
      {"r1", AccessibleRole::RadioButton, "one"},
      {"off", AccessibleRole::PushButton, "off"},
      {"path", AccessibleRole::Entry, "folder"},      // the text is its value, not its name
      {"bar", AccessibleRole::ProgressBar, ""},       // the selected page only
      {"plain", AccessibleRole::PushButton, "关闭"},  // picture only: the tool tip
      {"ok", AccessibleRole::PushButton, "OK"},
  };
  std::vector<CControlUI*> controls = AccessibleControls(manager_.GetRoot());
  ASSERT_EQ(controls.size(), std::size(expected));
  for (size_t i = 0; i < controls.size(); ++i) {
    SCOPED_TRACE(expected[i].control);
    EXPECT_EQ(controls[i]->GetName(), expected[i].control);
    EXPECT_EQ(AccessibleRoleOf(*controls[i]), expected[i].role);
    EXPECT_EQ(AccessibleNameOf(*controls[i]), expected[i].name);
  }
  EXPECT_EQ(AccessibleTextOf(*Find("path")), "/x");

  AccessibleFacts r1 = AccessibleFactsOf(*Find("r1"));
  EXPECT_TRUE(r1.checked && r1.enabled && r1.focusable);
  EXPECT_FALSE(AccessibleFactsOf(*Find("off")).enabled);
  AccessibleFacts bar = AccessibleFactsOf(*Find("bar"));
  EXPECT_EQ(bar.value, 40);
  EXPECT_EQ(bar.maximum, 100);
  EXPECT_TRUE(AccessibleFactsOf(*Find("path")).editable);
}

TEST_F(AccessibilityTest, TabGoesRoundTheEnabledShownControls) {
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

  manager_.SetFocus(nullptr);
  EXPECT_TRUE(manager_.FocusDefaultButton());
  EXPECT_EQ(manager_.GetFocus(), Find("ok"));
  Find("ok")->SetEnabled(false);
  manager_.SetFocus(nullptr);
  EXPECT_FALSE(manager_.FocusDefaultButton());
}

TEST_F(AccessibilityTest, FocusRingOnlyAfterKeyboardUse) {
  manager_.SetClientSize({300, 200});
  manager_.SetFocus(Find("ok"));
  const Rect ok = Find("ok")->GetPos();
  auto ringPixel = [&] {
    CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200));
    CairoPtr cr(cairo_create(surface.get()));
    manager_.Paint(cr.get(), {0, 0, 300, 200});
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    return *reinterpret_cast<const uint32_t*>(data + (ok.top + ok.height() / 2) * stride +
                                              ok.left * 4);
  };
  const uint32_t plain = ringPixel();
  PaintManager::SetKeyboardCues(true);
  EXPECT_EQ(ringPixel(), 0xFF2F6BFFu);
  manager_.ButtonDown(1, 1);  // a pointer press hides the cues again
  EXPECT_FALSE(PaintManager::HasKeyboardCues());
  EXPECT_EQ(ringPixel(), plain);
}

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
  if (!InitGtk(nullptr, nullptr))
    GTEST_SKIP() << "no display";
  auto owned = std::make_unique<TestWindow>();
  TestWindow& window = *owned;
  ASSERT_TRUE(window.Create(nullptr, "accessible test"));
  window.MoveWindow(50, 60, 300, 200);
  window.ShowWindow();
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.GetHWND())); }));

  AtkObject* top = gtk_widget_get_accessible(GTK_WIDGET(window.GetHWND()));
  ASSERT_EQ(atk_object_get_n_accessible_children(top), 1);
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
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(tick.get()), 0));
  EXPECT_TRUE(window.clicks.empty());
  ASSERT_TRUE(spinUntil([&] { return !window.clicks.empty(); }));
  EXPECT_TRUE(static_cast<COptionUI*>(window.FindControl("tick"))->IsSelected());
  GObjectPtr<AtkStateSet> ticked(atk_object_ref_state_set(tick.get()));
  EXPECT_TRUE(atk_state_set_contains_state(ticked.get(), ATK_STATE_CHECKED));

  // The focused edit is the real text field, under the edit's name.
  GObjectPtr<AtkObject> edit(atk_object_ref_accessible_child(surface.get(), 6));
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

}  // namespace
}  // namespace toolkit
