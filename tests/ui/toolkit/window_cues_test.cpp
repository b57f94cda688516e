// What a shown skinned window tells about the pointer and the keyboard: the tool tips of the
// controls under the pointer (through GTK's own tool tips) and the focus ring only in the
// window that has the keyboard. On the display of the tests, the pointer moved by xdotool.
#include "ui/toolkit/window_cues.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/spin_until.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/window_impl_base.h"

namespace toolkit {
namespace {

using testing_support::spinUntil;
using toolkit_testing::MemoryFiles;

constexpr char kSkin[] = R"(<Window size="300,120" caption="0,0,0,40" bkcolor="#FFFFFFFF">
  <VerticalLayout>
    <HorizontalLayout height="40">
      <Label name="title" text="title" />
      <Button name="minbtn" width="40" tooltip="@minimize_tip" />
      <Button name="closebtn" width="40" tooltip="@close_tip" />
    </HorizontalLayout>
    <HorizontalLayout height="40" inset="10,5,10,5">
      <Button name="okbtn" width="80" text="OK" default="true" />
    </HorizontalLayout>
    <Control />
  </VerticalLayout></Window>)";

class CuesWindow : public WindowImplBase {
 public:
  std::string GetWindowClassName() const override { return "CuesWindow"; }
  std::string GetSkinFile() override { return "cues.xml"; }
};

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

// The texts of the labels in `widget` and below.
void collectLabels(GtkWidget* widget, std::string& text) {
  if (GTK_IS_LABEL(widget))
    text += gtk_label_get_text(GTK_LABEL(widget));
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer out) {
          collectLabels(child, *static_cast<std::string*>(out));
        },
        &text);
  }
}

// The text of the tool tip on the screen; empty when none shows.
std::string ShownToolTip() {
  std::string text;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    GtkWidget* window = GTK_WIDGET(l->data);
    if (gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_POPUP &&
        gtk_widget_get_mapped(window))
      collectLabels(window, text);
  }
  g_list_free(windows);
  return text;
}

class WindowCuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InitGtk(nullptr, nullptr))
      GTEST_SKIP() << "no display";
    gchar* tool = g_find_program_in_path("xdotool");
    const bool haveTool = tool != nullptr;
    g_free(tool);
    if (!haveTool)
      GTEST_SKIP() << "xdotool missing";
    files_.set("cues.xml", kSkin);
    setTextLookup([](const std::string& key) -> std::optional<std::string> {
      if (key == "minimize_tip")
        return "最小化";
      if (key == "close_tip")
        return "关闭";
      return std::nullopt;
    });
    ASSERT_TRUE(main_.Create(nullptr, "cues test"));
    main_.MoveWindow(100, 100, 300, 120);
    main_.ShowWindow();
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(main_.GetHWND())); }));
  }
  void TearDown() override {
    setTextLookup(nullptr);
    PaintManager::SetKeyboardCues(false);
  }

  // Moves the pointer to (x, y) of the main window in two steps, as a hand comes to rest there
  // (GTK hides a tip on the move that leaves its control and shows the next one on a move over
  // the next control).
  bool PointAt(int x, int y) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(main_.GetHWND())), &ox, &oy);
    PaintManager& m = main_.GetPaintManager();
    for (int step : {1, 0}) {
      // Each move is seen before the next, not merged with it.
      if (!xdotool(
              {"mousemove", "--sync", std::to_string(ox + x - step), std::to_string(oy + y)}) ||
          !spinUntil([&] { return m.GetHot() == m.FindControl(x - step, y); }))
        return false;
    }
    return true;
  }

  MemoryFiles files_;
  CuesWindow main_;
};

TEST_F(WindowCuesTest, TheTitleButtonsShowTheirToolTipsWhenThePointerRests) {
  ASSERT_TRUE(PointAt(60, 80));
  ASSERT_TRUE(spinUntil([] { return ShownToolTip().empty(); }));
  ASSERT_TRUE(PointAt(240, 20));  // minbtn
  EXPECT_TRUE(spinUntil([] { return ShownToolTip() == "最小化"; })) << ShownToolTip();
  ASSERT_TRUE(PointAt(280, 20));  // closebtn
  EXPECT_TRUE(spinUntil([] { return ShownToolTip() == "关闭"; })) << ShownToolTip();
  // A control without a tip shows none.
  ASSERT_TRUE(PointAt(50, 60));  // okbtn
  EXPECT_TRUE(spinUntil([] { return ShownToolTip().empty(); })) << ShownToolTip();
}

TEST_F(WindowCuesTest, TheRingGoesWithTheKeyboardToADialogAndBack) {
  PaintManager& main = main_.GetPaintManager();
  ASSERT_TRUE(spinUntil([&] { return main.IsWindowActive(); }));
  auto box = std::make_unique<CuesWindow>();
  ASSERT_TRUE(box->Create(&main_, "box"));
  box->ShowWindow();
  EXPECT_TRUE(spinUntil([&] { return box->GetPaintManager().IsWindowActive(); }));
  EXPECT_FALSE(main.IsWindowActive()) << "the window under the dialog draws no ring";
  box->Close(1);
  EXPECT_TRUE(spinUntil([&] { return main.IsWindowActive(); }));
  box.reset();
}

}  // namespace
}  // namespace toolkit
