// Input routed through the paint manager to controls and their notifications.
#include <gtest/gtest.h>

#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/notify_pump.h"
#include "ui/toolkit/option_ui.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/qx_image_control.h"
#include "ui/toolkit/skin_loader.h"

namespace toolkit {
namespace {

// Six 50-pixel columns in order: btn 0, check 1, r1 2, r2 3, edit 4, icon 5. X(n) is the centre of
// column n.
constexpr char kSkin[] = R"(<Window size="300,100">
  <HorizontalLayout>
    <Button name="btn" width="50" />
    <Option name="check" width="50" />
    <Option name="r1" group="g" width="50" selected="true" />
    <Option name="r2" group="g" width="50" />
    <Edit name="edit" width="50" />
    <QXImageControl name="icon" width="50" />
  </HorizontalLayout></Window>)";

// Logs each notification as "type:name", with an empty name when there is no sender.
class Recorder : public INotifyUI {
 public:
  void Notify(Notification& msg) override {
    seen.push_back(msg.type + ":" + (msg.sender ? msg.sender->GetName() : ""));
  }
  std::vector<std::string> seen;
};

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ControlFactory factory;
    // The image control's tag resolves only through this registration, and the loader is given
    // this factory.
    factory.Register(&createQXImageControl);
    SkinLoader loader(factory);
    auto skin = loader.LoadFromText(kSkin, "notify.xml");
    ASSERT_TRUE(skin);
    manager_.AttachSkin(std::move(*skin));
    manager_.AddNotifier(&recorder_);
    manager_.LayoutIfNeeded();
  }
  // Centre x of the n-th 50-pixel column.
  static int X(int column) { return column * 50 + 25; }
  void Click(int column) {
    manager_.ButtonDown(X(column), 50);
    manager_.ButtonUp(X(column), 50);
  }

  ScaleState scale_;
  // scale_ is declared before manager_, so it is built first and can be passed to it.
  PaintManager manager_{scale_};
  Recorder recorder_;
};

using Seen = std::vector<std::string>;

// The first click gives setfocus and click. Pressing on btn and releasing over column 3 gives
// nothing. Disabling btn takes the focus away, and the click on the disabled button gives nothing.
TEST_F(NotifyTest, ButtonClicksOnlyWhenReleasedOverItselfAndEnabled) {
  Click(0);
  manager_.ButtonDown(X(0), 50);
  manager_.MouseMove(X(3), 50);
  manager_.ButtonUp(X(3), 50);
  manager_.FindControl("btn")->SetEnabled(false);
  Click(0);
  // The disabled button also gives up the focus.
  EXPECT_EQ(recorder_.seen, (Seen{"setfocus:btn", "click:btn", "killfocus:btn"}));
}

// check toggles on its own. Pressing r2 takes focus from check, then the click deselects r1 before
// selecting r2. The second click on r2 gives a click and no selectchanged.
TEST_F(NotifyTest, OptionsToggleAloneAndSelectWithinTheirGroup) {
  Click(1);
  Click(3);
  auto* r1 = static_cast<COptionUI*>(manager_.FindControl("r1"));
  auto* r2 = static_cast<COptionUI*>(manager_.FindControl("r2"));
  EXPECT_FALSE(r1->IsSelected());
  EXPECT_TRUE(r2->IsSelected());
  Click(3);  // a selected radio stays selected
  EXPECT_TRUE(r2->IsSelected());
  EXPECT_EQ(recorder_.seen,
            (Seen{"setfocus:check", "click:check", "selectchanged:check", "killfocus:check",
                  "setfocus:r2", "click:r2", "selectchanged:r1", "selectchanged:r2", "click:r2"}));
}

TEST_F(NotifyTest, FocusMovesAwayFromTheEditWhenTheBackgroundIsPressed) {
  Click(4);
  // X(7) is 375, past every control.
  manager_.ButtonDown(X(7), 50);  // empty part of the layout
  EXPECT_EQ(manager_.GetFocus(), nullptr);
  EXPECT_EQ(recorder_.seen, (Seen{"setfocus:edit", "killfocus:edit"}));
}

// The image control takes no focus. The press and the double click each give one click, while the
// releases, the hover and the leave give none; once disabled it gives nothing.
TEST_F(NotifyTest, ImageControlClicksOnPressAndDoubleClickOnly) {
  manager_.MouseMove(X(5), 50);
  manager_.ButtonDown(X(5), 50);
  manager_.ButtonUp(X(5), 50);
  manager_.DoubleClick(X(5), 50);
  manager_.ButtonUp(X(5), 50);
  manager_.MouseLeave();
  EXPECT_EQ(recorder_.seen, (Seen{"click:icon", "click:icon"}));
  recorder_.seen.clear();
  manager_.FindControl("icon")->SetEnabled(false);
  manager_.ButtonDown(X(5), 50);
  EXPECT_TRUE(recorder_.seen.empty());
}

TEST_F(NotifyTest, PumpRoutesByTypeAndNameWithCatchAll) {
  CNotifyPump pump;
  std::string got;
  pump.Add("click", "btn", [&](Notification&) { got += "btn;"; });
  pump.Add("click", "", [&](Notification& m) { got += "any:" + m.sender->GetName() + ";"; });
  Notification a{"click", manager_.FindControl("btn")};
  Notification b{"click", manager_.FindControl("check")};
  Notification c{"killfocus", manager_.FindControl("btn")};
  // For btn's click only the handler named "btn" runs, not the catch-all. check has no named
  // handler, so the catch-all takes it. No handler takes "killfocus", and LoopDispatch reports
  // false.
  EXPECT_TRUE(pump.LoopDispatch(a));
  EXPECT_TRUE(pump.LoopDispatch(b));
  EXPECT_FALSE(pump.LoopDispatch(c));
  EXPECT_EQ(got, "btn;any:check;");
}

TEST_F(NotifyTest, ControlTimerNotifiesUntilKilled) {
  CControlUI* btn = manager_.FindControl("btn");
  // Timer 7 on btn with interval 1. Each loop iteration may block until the default GLib context
  // has something to dispatch, for at most 10000 iterations or until two notifications arrive.
  ASSERT_TRUE(manager_.SetTimer(btn, 7, 1));
  for (int i = 0; i < 10000 && recorder_.seen.size() < 2; ++i)
    g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(manager_.KillTimer(btn, 7));
  ASSERT_GE(recorder_.seen.size(), 2u);
  EXPECT_EQ(recorder_.seen[0], "timer:btn");
  // The timer is already gone, so a second kill reports false.
  EXPECT_FALSE(manager_.KillTimer(btn, 7));
}

}  // namespace
}  // namespace toolkit
