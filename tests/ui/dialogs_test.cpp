// The installer's dialogs and message boxes as real windows on the test display (Xvfb), built
// from the program's own skins. Clicks go through the windows' hit testing (press and release
// at a control's centre), so no pointer of the shared display moves.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flow/install_flow.h"
#include "flow/workflow_model.h"
#include "model/config_imp.h"
#include "model/model_home.h"
#include "model/qx_downloader_model.h"
#include "real_skin_fixture.h"
#include "support/spin_until.h"
#include "system/settings.h"
#include "telemetry/kv_reporter.h"
#include "transfer/ui_task_dispatcher.h"
#include "ui/downloader_box.h"
#include "ui/downloader_error_box.h"
#include "ui/kv_shadow_bg_frame.h"
#include "ui/kv_to32_player_frame.h"
#include "ui/message_box.h"
#include "ui/qx_downloader_main_frame.h"
#include "ui/toolkit/container_ui.h"
#include "ui/toolkit/label_ui.h"
#include "ui/toolkit/option_ui.h"
#include "ui/toolkit/quit_message.h"
#include "ui/toolkit/skin_render.h"

// Xlib last: its macros None and Bool collide with GoogleTest's names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef None
#undef Bool

namespace {

using toolkit::CControlUI;
using toolkit::Rect;

using testing_support::spinUntil;

// A press and release at the control's centre, as the window's input handler hands them on.
void click(toolkit::WindowImplBase& window, CControlUI* control) {
  // A fatal assertion in a helper returns only from the helper; the calling test carries on.
  ASSERT_NE(control, nullptr);
  toolkit::PaintManager& manager = window.GetPaintManager();
  // Layout comes first so GetPos reflects current sizes. A stale position could send the press to
  // another control.
  manager.LayoutIfNeeded();
  const Rect r = control->GetPos();
  // Integer halves round down: a control spanning 10 to 21 is clicked at 15.
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  // The hit test must land on this very control, not on a child or an overlapping sibling, or the
  // click would reach something else.
  ASSERT_EQ(manager.FindControl(x, y), control) << control->GetName();
  manager.ButtonDown(x, y);
  manager.ButtonUp(x, y);
}

void click(toolkit::WindowImplBase& window, const std::string& name) {
  click(window, window.FindControl(name));
}

// The message box's buttons, left to right.
std::vector<msg::CSelectionUI*> selections(toolkit::WindowImplBase& box) {
  std::vector<msg::CSelectionUI*> found;
  // The dynamic_cast skips children of the bar that are not buttons, so the indices count buttons
  // only.
  toolkit::CContainerUI* bar = box.FindControl("bottombar")->AsContainer();
  for (int i = 0; i < bar->GetCount(); ++i)
    if (auto* button = dynamic_cast<msg::CSelectionUI*>(bar->GetItemAt(i)))
      found.push_back(button);
  return found;
}

bool mapped(toolkit::CWindowWnd& window) {
  // The handle is null before Create and after destruction, and the short-circuit keeps null away
  // from GTK.
  return window.GetHWND() && gtk_widget_get_mapped(GTK_WIDGET(window.GetHWND()));
}

// The window has taken `height` device pixels and laid itself out at it.
bool settledAt(toolkit::WindowImplBase& window, int height) {
  // The window's height and the paint manager's client height must both match, so the resize has
  // been both applied and laid out.
  return mapped(window) && window.GetWindowRect().height() == height &&
         window.GetPaintManager().GetClientSize().cy == height;
}

// The process scaling for the length of a test.
class ScopedScale {
 public:
  explicit ScopedScale(double factor) : saved_(toolkit::processScale()) {
    // Replaced for the scope. The destructor restores the saved state even when an assertion
    // leaves the test early.
    toolkit::processScale() = ui_testing::RealSkin::scaleFor(factor);
  }
  ~ScopedScale() { toolkit::processScale() = saved_; }

 private:
  toolkit::ScaleState saved_;
};

// Writes `surface` under $KV_DIALOG_SHOTS (if set) for a person to look at.
void keepShot(cairo_surface_t* surface, const std::string& name) {
  // When the variable is unset nothing is written. A failed write is ignored.
  if (const char* folder = std::getenv("KV_DIALOG_SHOTS"))
    cairo_surface_write_to_png(surface, (std::string(folder) + "/" + name + ".png").c_str());
}

// A plain window standing in for the main window.
class OwnerWindow : public toolkit::WindowImplBase {
 public:
  std::string GetWindowClassName() const override { return "OwnerWindow"; }
  // Reuses an existing skin only to get a real window of plausible size.
  std::string GetSkinFile() override { return "downloaderErrorBox.xml"; }
};

class DialogsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Left false without a display, and then SetUp skips every test.
    display_ = toolkit::InitGtk(nullptr, nullptr);
    skin_ = std::make_unique<ui_testing::RealSkin>();
    // The forms read their default button's text from the process-wide table.
    ui::SkinResources::instance().initSkin({"", ui::findResource(ui::kSkinArchiveResourceId)});
    // A null context means the default main context, the same one TearDown iterates.
    UiTaskDispatcher::create(nullptr);
  }
  static void TearDownTestSuite() {
    // Torn down in the reverse order of setup.
    UiTaskDispatcher::destroyForTesting();
    skin_.reset();
  }

  void SetUp() override {
    if (!display_)
      GTEST_SKIP() << "no display";
    // Quits are counted instead of ending the process. Tests expect the count to stay 0, because
    // only the flow may post the end.
    toolkit::SetQuitHandler([this] { ++quits_; });
  }
  void TearDown() override {
    toolkit::SetQuitHandler(nullptr);
    // Windows a test closed are deleted before the next one starts.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }

  // An owner shown on the screen, owned by the toolkit like the main window.
  OwnerWindow* showOwner() {
    // Owned by the toolkit; tests close it and never delete it.
    auto* owner = toolkit::CWindowWnd::Make<OwnerWindow>();
    EXPECT_TRUE(owner->Create(nullptr, "owner"));
    owner->MoveWindow(300, 200, 436, 240);
    owner->ShowWindow();
    EXPECT_TRUE(spinUntil([&] { return mapped(*owner); }));
    return owner;
  }

  // Static because the display and skin are set up once for the whole suite.
  static bool display_;
  static std::unique_ptr<ui_testing::RealSkin> skin_;
  int quits_ = 0;
};

bool DialogsTest::display_ = false;
std::unique_ptr<ui_testing::RealSkin> DialogsTest::skin_;

// ---- Message boxes ----

using MessageBoxTest = DialogsTest;

TEST_F(MessageBoxTest, ATextShowsOnceUntilItsBoxCloses) {
  const std::string text = "网络连接失败，请检查网络后重试";
  msg::IMessageBox* first = msg::showMessageBox(nullptr, "提示", text);
  ASSERT_NE(first, nullptr);
  // The same text is already shown, so this box is refused. Its action would fail the test if it
  // ever ran.
  EXPECT_EQ(msg::showMessageBox(nullptr, "提示", text, msg::Selection{"重试", [] { FAIL(); }}),
            nullptr);
  EXPECT_TRUE(msg::isMessageBoxOpen(text));

  auto* box = dynamic_cast<msg::MessageBoxWindow*>(first);
  ASSERT_TRUE(spinUntil([&] { return mapped(*box); }));
  EXPECT_EQ(box->FindControl("titlelabel")->GetText(), "提示");
  // Without buttons of its own the box gets the primary "确定", so it can always be closed.
  std::vector<msg::CSelectionUI*> buttons = selections(*box);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->GetText(), "确定");
  EXPECT_TRUE(buttons[0]->GetSelection().primary);
  // The default button carries no action of its own.
  EXPECT_FALSE(buttons[0]->GetSelection().action);
  keepShot(toolkit::RenderToSurface(box->GetPaintManager()).get(), "messagebox");

  click(*box, buttons[0]);
  // The box stops counting as open as soon as its button is clicked, while unmapping follows later
  // on the loop.
  EXPECT_FALSE(msg::isMessageBoxOpen(text));
  EXPECT_TRUE(spinUntil([&] { return !mapped(*box); }));
  msg::IMessageBox* again = msg::showMessageBox(nullptr, "提示", text);
  ASSERT_NE(again, nullptr);
  msg::hideAllMessageBoxes();
  // Hiding unmaps the box but keeps its text counted as open until Close removes it.
  EXPECT_FALSE(mapped(*dynamic_cast<msg::MessageBoxWindow*>(again)));
  EXPECT_TRUE(msg::isMessageBoxOpen(text));
  dynamic_cast<msg::MessageBoxWindow*>(again)->Close(1);
  EXPECT_TRUE(spinUntil([&] { return !msg::isMessageBoxOpen(text); }));
}

TEST_F(MessageBoxTest, AButtonRunsItsActionOnceAndEndsTheBox) {
  OwnerWindow* owner = showOwner();
  // Disabled the way a modal parent is; the answer must enable it again.
  owner->EnableWindow(false);
  std::vector<std::string> ran;
  std::vector<bool> noMore;
  const std::string text = "是否继续安装？";
  msg::IMessageBox* shown = msg::showMessageBox(
      owner, "提示", text, msg::Selection{"取消", [&] { ran.push_back("取消"); }},
      msg::Selection{"继续安装", [&] { ran.push_back("继续"); }, true});
  ASSERT_NE(shown, nullptr);
  shown->setNoMorePrompt([&](bool state) { noMore.push_back(state); });
  auto* box = dynamic_cast<msg::MessageBoxWindow*>(shown);
  ASSERT_TRUE(spinUntil([&] { return mapped(*box); }));
  // Centred over its owner.
  const Rect o = owner->GetWindowRect(), b = box->GetWindowRect();
  // The tolerance of 1 allows for halving odd size differences.
  EXPECT_NEAR((b.left + b.right) / 2, (o.left + o.right) / 2, 1);
  EXPECT_NEAR((b.top + b.bottom) / 2, (o.top + o.bottom) / 2, 1);

  std::vector<msg::CSelectionUI*> buttons = selections(*box);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_FALSE(buttons[0]->GetSelection().primary);
  EXPECT_TRUE(buttons[1]->GetSelection().primary);
  // Ticks the option. The prompt callback is then expected to get true exactly once, when a button
  // ends the box.
  click(*box, "noMorePromptOpt");
  EXPECT_TRUE(dynamic_cast<toolkit::COptionUI*>(box->FindControl("noMorePromptOpt"))->IsSelected());
  keepShot(toolkit::RenderToSurface(box->GetPaintManager()).get(), "messagebox_two_buttons");

  click(*box, buttons[1]);
  EXPECT_EQ(ran, std::vector<std::string>{"继续"});
  // Only the primary's action ran, once, and the option's state was reported once.
  EXPECT_EQ(noMore, std::vector<bool>{true});
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(owner->GetHWND())));
  EXPECT_FALSE(box->IsWindowVisible());
  EXPECT_FALSE(msg::isMessageBoxOpen(text));
  EXPECT_TRUE(spinUntil([&] { return !mapped(*box); }));
  EXPECT_EQ(ran.size(), 1u);
  owner->Close(1);
}

TEST_F(MessageBoxTest, TheCloseButtonRunsTheCloseActionOnly) {
  int closed = 0, pressed = 0;
  const std::string text = "安装失败";
  msg::IMessageBox* shown = msg::showMessageBox(
      nullptr, "提示", text, [&] { ++closed; }, msg::Selection{"好的", [&] { ++pressed; }, true});
  ASSERT_NE(shown, nullptr);
  auto* box = dynamic_cast<msg::MessageBoxWindow*>(shown);
  ASSERT_TRUE(spinUntil([&] { return mapped(*box); }));
  // The close button runs only the close action, never a button's action.
  click(*box, "closebtn");
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(spinUntil([&] { return !msg::isMessageBoxOpen(text); }));
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(closed, 1);
}

// A text of 60 CJK characters is two to three lines wide in font 1 (14 px, 20 px at 1.5):
// two extra lines of 20 logical pixels.
TEST_F(MessageBoxTest, ALongTextGrowsTheBoxDownwards) {
  const std::string longText =
      "安装路径所在磁盘的剩余空间不足，模拟器可能无法正常运行，请清理磁盘空间后重新尝试安装，"
      "或者选择其他磁盘作为安装位置后再次点击安装";
  for (double factor : {1.0, 1.5}) {
    SCOPED_TRACE(factor);
    ScopedScale scale(factor);
    const toolkit::ScaleState& s = toolkit::processScale();
    msg::IMessageBox* shown = msg::showMessageBox(nullptr, "提示", longText);
    ASSERT_NE(shown, nullptr);
    auto* box = dynamic_cast<msg::MessageBoxWindow*>(shown);
    // Each part is scaled separately. At 1.0 the expected height is 220 + 40 = 260.
    EXPECT_TRUE(spinUntil([&] { return settledAt(*box, s.scale(220) + s.scale(40)); }))
        << box->GetWindowRect().height();
    EXPECT_EQ(box->GetWindowRect().width(), s.scale(436));
    // In logical pixels the root is 184 + 40 = 224 at every scale, against 184 for one line below.
    EXPECT_EQ(box->FindControl("rootLayout")->GetFixedHeight(), 224);
    keepShot(toolkit::RenderToSurface(box->GetPaintManager()).get(),
             "messagebox_long_" + std::to_string(static_cast<int>(factor * 10)));
    box->Close(1);
    EXPECT_TRUE(spinUntil([&] { return !msg::isMessageBoxOpen(longText); }));
  }
  // One line: the skin's size stays.
  msg::IMessageBox* shown = msg::showMessageBox(nullptr, "提示", "短");
  auto* box = dynamic_cast<msg::MessageBoxWindow*>(shown);
  EXPECT_TRUE(spinUntil([&] { return settledAt(*box, 220); }));
  // A single line keeps the skin's 220 px window and its 184 px root.
  EXPECT_EQ(box->FindControl("rootLayout")->GetFixedHeight(), 184);
  box->Close(1);
  EXPECT_TRUE(spinUntil([&] { return !msg::isMessageBoxOpen("短"); }));
}

// The space notice: the caller places the area at (228, 56) of 100 x 24 in the text area and
// gives the text two lines. Whatever the scale, the area covers the drawn link.
TEST_F(MessageBoxTest, TheLinkAreaCoversTheLinkText) {
  // The text carries a line break tag and a coloured span; the span is the part the link must
  // cover.
  const std::string text =
      "该目录可用空间不足4G，模拟器可能运行异常。<n>请清理空间后重试，或者 <c "
      "#6666FF>下载云游戏版本<c>";
  for (double factor : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(factor);
    ScopedScale scale(factor);
    const toolkit::ScaleState& s = toolkit::processScale();
    int linked = 0;
    msg::IMessageBox* shown =
        msg::showMessageBoxEx(nullptr, "提示", text, {msg::Selection{"好的", nullptr, true}});
    ASSERT_NE(shown, nullptr);
    // The link area is given in logical pixels, before the text is set with its two lines.
    shown->setLink(228, 56, 100, 24, [&] { ++linked; });
    shown->setText(text, 2);
    auto* box = dynamic_cast<msg::MessageBoxWindow*>(shown);
    ASSERT_TRUE(spinUntil([&] { return settledAt(*box, s.scale(240)); }))
        << box->GetWindowRect().height();
    // One extra line of 20 logical pixels: 184 + 20 = 204.
    EXPECT_EQ(box->FindControl("rootLayout")->GetFixedHeight(), 204);

    toolkit::CairoSurfacePtr drawn = toolkit::RenderToSurface(box->GetPaintManager());
    keepShot(drawn.get(), "messagebox_link_" + std::to_string(static_cast<int>(factor * 10)));
    // The link's pixels: clearly blue ones inside the text area (the button below is blue too).
    const Rect area = box->FindControl("contentLayout")->GetPos();
    const int stride = cairo_image_surface_get_stride(drawn.get());
    const unsigned char* data = cairo_image_surface_get_data(drawn.get());
    // Starts inverted, with left at the area's right edge and so on, so the first blue pixel sets
    // every side through min and max.
    Rect ink{area.right, area.bottom, area.left, area.top};
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) {
        // Each pixel is read as a 32-bit word with red, green and blue in bits 16-23, 8-15 and
        // 0-7, which is cairo's ARGB32 layout.
        const auto* p = reinterpret_cast<const uint32_t*>(data + y * stride) + x;
        const int r = (*p >> 16) & 0xFF, g = (*p >> 8) & 0xFF, b = *p & 0xFF;
        // The span's colour 6666FF gives 255 - 102 = 153 on both differences, while grey or black
        // text has equal channels.
        if (b - r > 60 && b - g > 60) {
          ++count;
          ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
                 std::max(ink.bottom, y + 1)};
        }
      }
    }
    // At least 21 pixels, so a few stray antialiased ones cannot pass as the link.
    ASSERT_GT(count, 20);
    const Rect link = box->FindControl("linkBtn")->GetPos();
    EXPECT_LE(link.left, ink.left);
    EXPECT_LE(link.top, ink.top);
    EXPECT_GE(link.right, ink.right);
    EXPECT_GE(link.bottom, ink.bottom);
    // And not much more than the link: it starts within two characters of it.
    EXPECT_LT(ink.left - link.left, s.scale(28));

    click(*box, "linkBtn");
    // The link runs its callback without closing the box; the button below then closes it.
    EXPECT_EQ(linked, 1);
    EXPECT_TRUE(msg::isMessageBoxOpen(text));
    click(*box, selections(*box).at(0));
    EXPECT_TRUE(spinUntil([&] { return !mapped(*box); }));
  }
}

// ---- Quit and error dialogs ----

// They only say what the user chose; the install flow decides what it means.
using DownloaderBoxTest = DialogsTest;

TEST_F(DownloaderBoxTest, WhileDownloadingContinuingGivesTheOwnerBack) {
  OwnerWindow* owner = showOwner();
  owner->EnableWindow(false);
  std::vector<Answer> answers;
  showQuitDialog(owner, QuitMode::kDownloading, "http://127.0.0.1:1/browser",
                 [&](Answer a) { answers.push_back(a); });
  DownloaderBox* box = openQuitDialog();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->mode(), QuitMode::kDownloading);
  EXPECT_EQ(box->FindControl("btnLeft")->GetText(), "退出");
  EXPECT_EQ(box->FindControl("btnRight")->GetText(), "继续下载");
  // In downloading mode the description is hidden and the quit layout is shown instead.
  EXPECT_FALSE(box->FindControl("descriptlabel")->IsVisible());
  EXPECT_TRUE(box->FindControl("quitDownloadLayout")->IsVisible());
  ASSERT_TRUE(spinUntil([&] { return settledAt(*box, 240); }));
  EXPECT_EQ(box->GetWindowRect().width(), 436);
  keepShot(toolkit::RenderToSurface(box->GetPaintManager()).get(), "downloaderbox_downloading");

  click(*box, "btnRight");
  // Continuing gives the owner back enabled and visible and answers kContinue. Nothing is posted
  // to quit.
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(owner->GetHWND())));
  EXPECT_TRUE(spinUntil([] { return openQuitDialog() == nullptr; }));
  EXPECT_TRUE(owner->IsWindowVisible());
  EXPECT_EQ(answers, std::vector<Answer>{Answer::kContinue});
  EXPECT_EQ(quits_, 0);
  owner->Close(1);
}

TEST_F(DownloaderBoxTest, EachButtonAndTheCloseGiveOneAnswer) {
  struct Case {
    QuitMode mode;
    const char* button;
    const char* right;
    Answer answer;
  };
  // The mode decides the right button's text, and the button clicked decides the single answer.
  // The close button gives kClose.
  for (const Case& c : {Case{QuitMode::kBeforeDownload, "btnLeft", "取消", Answer::kQuit},
                        Case{QuitMode::kDownloading, "btnLeft", "继续下载", Answer::kQuit},
                        Case{QuitMode::kAfterInstall, "btnRight", "取消", Answer::kContinue},
                        Case{QuitMode::kDownloading, "closebtn", "继续下载", Answer::kClose}}) {
    SCOPED_TRACE(c.button);
    OwnerWindow* owner = showOwner();
    std::vector<Answer> answers;
    showQuitDialog(owner, c.mode, {}, [&](Answer a) { answers.push_back(a); });
    DownloaderBox* box = openQuitDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->FindControl("btnRight")->GetText(), c.right);
    ASSERT_TRUE(spinUntil([&] { return mapped(*box); }));
    // Reset per case, so each case starts counting from zero.
    quits_ = 0;
    click(*box, c.button);
    EXPECT_TRUE(spinUntil([&] { return openQuitDialog() == nullptr; }));
    EXPECT_EQ(answers, std::vector<Answer>{c.answer});
    // The end of the run is the flow's to post, never the dialog's.
    EXPECT_EQ(quits_, 0);
    owner->Close(1);
  }
}

TEST_F(DownloaderBoxTest, ANewRequestWithdrawsTheOpenDialogWithoutAnAnswer) {
  std::vector<Answer> firstAnswers;
  showQuitDialog(nullptr, QuitMode::kBeforeDownload, {},
                 [&](Answer a) { firstAnswers.push_back(a); });
  DownloaderBox* first = openQuitDialog();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(spinUntil([&] { return mapped(*first); }));
  std::vector<Answer> secondAnswers;
  showQuitDialog(nullptr, QuitMode::kAfterInstall, {},
                 [&](Answer a) { secondAnswers.push_back(a); });
  DownloaderBox* second = openQuitDialog();
  ASSERT_NE(second, first);
  // The first one's end does not forget the second.
  EXPECT_TRUE(spinUntil([&] { return mapped(*second) && first->GetHWND() == nullptr; }));
  EXPECT_EQ(openQuitDialog(), second);
  EXPECT_TRUE(firstAnswers.empty());
  click(*second, "closebtn");
  EXPECT_TRUE(spinUntil([] { return openQuitDialog() == nullptr; }));
  EXPECT_EQ(secondAnswers, std::vector<Answer>{Answer::kClose});
}

using DownloaderErrorBoxTest = DialogsTest;

TEST_F(DownloaderErrorBoxTest, TheButtonDecidesTheAnswer) {
  struct Case {
    const char* button;
    Answer answer;
  };
  for (const Case& c : {Case{"tryBtn", Answer::kRetry}, Case{"btnCancel", Answer::kQuit},
                        Case{"closebtn", Answer::kClose}}) {
    SCOPED_TRACE(c.button);
    std::vector<Answer> answers;
    quits_ = 0;
    // Made directly rather than through a show call, so there is no registry of an open error
    // dialog to poll.
    auto* box = toolkit::CWindowWnd::Make<DownloaderErrorBox>(
        "http://127.0.0.1:1/browser", [&](Answer a) { answers.push_back(a); });
    ASSERT_TRUE(box->Create(nullptr, "", 0));
    box->CenterWindow();
    box->ShowWindow();
    ASSERT_TRUE(spinUntil([&] { return mapped(*box); }));
    if (std::string(c.button) == "tryBtn")
      keepShot(toolkit::RenderToSurface(box->GetPaintManager()).get(), "downloaderErrorBox");
    click(*box, c.button);
    // The answer may arrive through the loop, so the test spins for it.
    EXPECT_TRUE(spinUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<Answer>{c.answer});
    EXPECT_EQ(quits_, 0);
  }
}

// ---- The main window's questions ----

// The flow's questions as the main window words them. The window itself is never shown: its
// boxes only take it as their owner, and nothing here is answered, so the flow stays idle.
class MainFrameQuestionTest : public DialogsTest {
 protected:
  // Each method is a no-op, so the flow never moves on its own while questions are shown and
  // withdrawn.
  struct IdleView final : InstallFlowView {
    void showState(FlowState) override {}
    void showProgress(const FlowProgress&) override {}
    void tell(const FlowNotice&) override {}
    void ask(const FlowQuestion&) override {}
    void reword(const FlowQuestion&) override {}
    void withdraw(int) override {}
    bool licenceAccepted() const override { return false; }
    void finish(Outcome) override {}
  };

  // Members are initialized in declaration order, and each later member is built from references
  // to earlier ones, so the order must stay as it is.
  const utility::Settings settings_;
  ConfigImp config_{"cn", settings_};
  QXDownloaderModel model_{config_};
  WorkflowModel workflow_{{model_, config_, settings_, KVReporter::instance()}};
  IdleView view_;
  InstallFlow flow_{workflow_, view_};
  QXDownloaderMainFrame frame_{{model_, config_, settings_, flow_}};
};

// While the installer runs, quitting is refused until it outlives its wait; from then on the
// quit question, however it comes, asks whether to give up the installation.
TEST_F(MainFrameQuestionTest, QuittingDuringTheInstallationIsWordedByTheInstallersWait) {
  constexpr char kSlowQuit[] = "磁盘速度较慢，安装要更长时间。确定退出吗？";
  struct Case {
    const char* name;
    Question kind;
    QuitMode mode;
    bool askedByQuit;
    const char* text;
  };
  const Case cases[] = {
      {"quit while installing", Question::kQuit, QuitMode::kInstalling, false,
       "正在安装，请不要退出<n><c 939395>因系统差异，可能耗时1-10分钟</c>"},
      {"quit question open when the wait ran out", Question::kQuit, QuitMode::kInstallingSlow,
       false, kSlowQuit},
      {"quit after the wait ran out", Question::kSlowDisk, QuitMode::kBeforeDownload, true,
       kSlowQuit},
      {"the wait ran out", Question::kSlowDisk, QuitMode::kBeforeDownload, false,
       "磁盘速度较慢，安装要更长时间。请耐心等待~"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowQuestion q;
    // Ids increase so each question is a distinct one to withdraw.
    q.id = ++id;
    q.kind = c.kind;
    q.askedIn = FlowState::kInstalling;
    q.quitMode = c.mode;
    q.askedByQuit = c.askedByQuit;
    frame_.askFlow(q);
    EXPECT_TRUE(msg::isMessageBoxOpen(c.text));
    // Every case words the question as a message box, never as the quit dialog.
    EXPECT_EQ(openQuitDialog(), nullptr);
    // Withdrawing by id closes the box again on the loop.
    frame_.withdrawFlow(q.id);
    EXPECT_TRUE(spinUntil([&] { return !msg::isMessageBoxOpen(c.text) && !openQuitDialog(); }));
  }
}

// ---- Shadow and 32-bit notice ----

TEST(ShadowPlacementTest, SurroundsTheMainWindowByScaledMargins) {
  const Rect main{100, 80, 740, 580};
  // At scale 1.0 the window is pushed out by 49 to the left and 41 upwards, and grown by 98 each
  // way: 100 - 49 = 51 and 51 + 640 + 98 = 789. At 1.5 the same arithmetic gives 27, 19, 814 and
  // 666.
  EXPECT_EQ(shadowPlacement(main, ui_testing::RealSkin::scaleFor(1.0)), (Rect{51, 39, 789, 637}));
  // 49 -> 73, 41 -> 61, 98 -> 147 at 1.5.
  EXPECT_EQ(shadowPlacement(main, ui_testing::RealSkin::scaleFor(1.5)), (Rect{27, 19, 814, 666}));
}

using ShadowFrameTest = DialogsTest;

// The windows directly below the screen's root, bottom to top.
std::vector<Window> stackingOrder() {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> order;
  // XQueryTree lists the root's children bottom to top; the list is freed with XFree.
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    order.assign(children, children + count);
    XFree(children);
  }
  return order;
}

TEST_F(ShadowFrameTest, LiesRightBehindTheMainWindow) {
  OwnerWindow* main = showOwner();
  bool ended = false;
  int systemCloses = 0;
  auto* shadow =
      toolkit::CWindowWnd::Make<KVShadowBgFrame>([&] { ended = true; }, [&] { ++systemCloses; });
  // A tool window that never takes activation, so it cannot steal focus from the main window.
  ASSERT_TRUE(shadow->Create(nullptr, "", toolkit::kToolWindow | toolkit::kNoActivate));
  shadow->placeBehind(*main);
  const Rect expected = shadowPlacement(main->GetWindowRect(), toolkit::processScale());
  ASSERT_TRUE(spinUntil([&] { return mapped(*shadow) && shadow->GetWindowRect() == expected; }));
  // Syncs first, so the X server has processed the restacking before the tree is queried.
  gdk_display_sync(gdk_display_get_default());
  std::vector<Window> stack = stackingOrder();
  auto at = [&](toolkit::CWindowWnd& w) {
    Window id = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(w.GetHWND())));
    return std::find(stack.begin(), stack.end(), id) - stack.begin();
  };
  // The shadow sits immediately below the main window in the stack.
  EXPECT_EQ(at(*shadow) + 1, at(*main));
  EXPECT_FALSE(gtk_window_get_accept_focus(shadow->GetHWND()));
  // The desktop's close sent to the shadow is the main window's; the shadow stays.
  GdkEvent* request = gdk_event_new(GDK_DELETE);
  // The extra reference is there because freeing the event drops a reference to its window.
  request->any.window =
      GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(shadow->GetHWND()))));
  gtk_main_do_event(request);
  gdk_event_free(request);
  // The synthetic close reaches the system-close callback once, and the shadow stays mapped.
  EXPECT_EQ(systemCloses, 1);
  EXPECT_TRUE(mapped(*shadow));
  shadow->Close(1);
  // Closing the shadow itself is what runs the end callback.
  EXPECT_TRUE(spinUntil([&] { return ended; }));
  EXPECT_EQ(systemCloses, 1);
  main->Close(1);
}

TEST(To32StepTest, FramesRunFromOneToTwelveAndAgain) {
  To32Step step;
  std::vector<int> frames;
  for (int i = 0; i < 13; ++i) {
    // Each step adds 60 ms, and the frame wraps from 12 back to 1, so 13 steps give 13 × 60 = 780
    // ms.
    step = nextTo32Step(step, false);
    frames.push_back(step.frame);
  }
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1}));
  EXPECT_EQ(step.elapsedMs, 13 * 60);
}

TEST(To32StepTest, ClosesAfterTwoSecondsWithAVersionCodeElseAfterEight) {
  for (bool known : {true, false}) {
    SCOPED_TRACE(known);
    To32Step step;
    int ticks = 0;
    // The 1000-tick bound keeps a step that never closes from looping forever.
    while (!step.close && ticks < 1000) {
      // Closing takes 34 steps with a version code and 134 without.
      step = nextTo32Step(step, known);
      ++ticks;
    }
    // The first tick past 2000 ms (2040), or the first at or past 8001 ms (8040).
    EXPECT_EQ(step.elapsedMs, known ? 2040 : 8040);
  }
}

using To32FrameTest = DialogsTest;

TEST_F(To32FrameTest, AnimatesAtOnceAndEndsOnConfirm) {
  bool ended = false;
  // The version callback returns an empty string.
  auto* frame = toolkit::CWindowWnd::Make<KVTo32PlayerFrame>([] { return std::string(); },
                                                             [&] { ended = true; });
  ASSERT_TRUE(frame->Create(nullptr, "", 0));
  // The first frame is set on Create, before the window is shown.
  EXPECT_EQ(frame->FindControl("msgiconimage")->GetBkImage(), "loading/1.png");
  frame->CenterWindow();
  frame->ShowWindow();
  // Reaching frame 3 shows that the animation's timer runs once the window is shown.
  ASSERT_TRUE(spinUntil(
      [&] { return frame->FindControl("msgiconimage")->GetBkImage() == "loading/3.png"; }));
  keepShot(toolkit::RenderToSurface(frame->GetPaintManager()).get(), "to32player");
  click(*frame, "btnSure");
  // Confirming ends the frame through its end callback.
  EXPECT_TRUE(spinUntil([&] { return ended; }));
}

}  // namespace
