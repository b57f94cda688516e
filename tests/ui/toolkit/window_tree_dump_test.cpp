// The window tree a whole-process test reads: a skinned window on the Xvfb display writes its
// shown controls, with screen rectangles, states and drawn texts, and follows later changes.
#include "ui/toolkit/window_tree_dump.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "support/file_util.h"
#include "support/spin_until.h"
#include "support/temp_dir.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/window_impl_base.h"

namespace toolkit {
namespace {

// Some controls must not appear in the dump: page0 (the TabLayout shows index 1), the hidden
// folded layout with its child, and the hidden Label. The Button's &#10; puts a real newline in
// its text.
constexpr char kSkin[] = R"(<Window size="200,100" bkcolor="#FFFFFFFF">
  <VerticalLayout>
    <Label name="title" height="20" text="@greeting" />
    <HorizontalLayout height="30">
      <Option name="agree" width="50" selected="true" />
      <Progress name="bar" width="60" value="40" />
      <Button name="go" enabled="false" text="two&#10;lines" />
    </HorizontalLayout>
    <TabLayout name="pages" height="20" selectedid="1">
      <Label name="page0" text="a" /><Label name="page1" text="b" />
    </TabLayout>
    <HorizontalLayout name="folded" visible="false"><Label name="inner" text="x" /></HorizontalLayout>
    <Label name="hidden" visible="false" />
  </VerticalLayout></Window>)";

class DumpedWindow : public WindowImplBase {
 public:
  std::string GetWindowClassName() const override { return "DumpedWindow"; }
  std::string GetSkinFile() override { return "dump.xml"; }
};

using testing_support::spinUntil;

class WindowTreeDumpTest : public ::testing::Test {
 protected:
  // The overwrite flag replaces any inherited value, so every test in the suite writes to the same
  // file in this process's temp folder.
  static void SetUpTestSuite() {
    // Read once per process, before the first window.
    setenv("KV_TEST_WINDOW_TREE", folder().file("tree.txt").c_str(), 1);
  }
  // A function-local static, so the directory lives for the whole process and every call gives the
  // same path.
  static testing_support::TempDir& folder() {
    static testing_support::TempDir dir;
    return dir;
  }
  void SetUp() override {
    if (!InitGtk(nullptr, nullptr))
      GTEST_SKIP() << "no display";
    files_.set("dump.xml", kSkin);
    setTextLookup([](const std::string& key) -> std::optional<std::string> {
      if (key == "greeting")
        return "你好";
      return std::nullopt;
    });
    // The dump object must exist once the variable is set, before any window is created.
    ASSERT_NE(WindowTreeDump::Get(), nullptr);
    ASSERT_TRUE(window_.Create(nullptr, "dump test"));
    window_.MoveWindow(100, 60, 200, 100);
    window_.ShowWindow();
  }
  void TearDown() override { setTextLookup(nullptr); }

  std::string Tree() const { return testing_support::readFile(folder().file("tree.txt")); }
  bool TreeHas(const std::string& text) const { return Tree().find(text) != std::string::npos; }

  toolkit_testing::MemoryFiles files_;
  DumpedWindow window_;
};

TEST_F(WindowTreeDumpTest, ListsTheShownControlsWhereTheyAreOnTheScreen) {
  // Positions are on the screen: the window sits at (100, 60) and the 20-high title puts the row
  // at y 80. The option is 50 wide, the bar 60 wide at x 150, and go takes the remaining 90 from x
  // 210. Labels show the looked-up text, newlines are written as \n, and a TabLayout reports its
  // selected index as value.
  const std::string expected =
      "window DumpedWindow visible=1 x=100 y=60 w=200 h=100\n"
      "  control VerticalLayout name= x=100 y=60 w=200 h=100 enabled=1 selected=0 value=0 text=\n"
      "  control Label name=title x=100 y=60 w=200 h=20 enabled=1 selected=0 value=0 text=你好\n"
      "  control HorizontalLayout name= x=100 y=80 w=200 h=30 enabled=1 selected=0 value=0 text=\n"
      "  control Option name=agree x=100 y=80 w=50 h=30 enabled=1 selected=1 value=0 text=\n"
      "  control Progress name=bar x=150 y=80 w=60 h=30 enabled=1 selected=0 value=40 text=\n"
      "  control Button name=go x=210 y=80 w=90 h=30 enabled=0 selected=0 value=0 "
      "text=two\\nlines\n"
      "  control TabLayout name=pages x=100 y=110 w=200 h=20 enabled=1 selected=0 value=1 text=\n"
      "  control Label name=page1 x=100 y=110 w=200 h=20 enabled=1 selected=0 value=0 text=b\n";
  // The dump may lag behind the window, so the test polls the whole file until it matches.
  EXPECT_TRUE(spinUntil([&] { return Tree() == expected; })) << Tree();
}

TEST_F(WindowTreeDumpTest, FollowsChangesAndHiding) {
  // Waits for the first dump before changing anything, so the later checks see updates rather than
  // the first write.
  ASSERT_TRUE(spinUntil([&] { return TreeHas("visible=1 x=100 y=60"); })) << Tree();
  window_.FindControl("title")->SetText("next");
  window_.FindControl("folded")->SetVisible(true);
  window_.MoveWindow(140, 90, 200, 100);
  EXPECT_TRUE(spinUntil([&] {
    return TreeHas("visible=1 x=140 y=90") && TreeHas("name=title x=140 y=90 w=200 h=20") &&
           TreeHas("text=next\n") && TreeHas("name=inner");
  })) << Tree();

  window_.ShowWindow(false);
  EXPECT_TRUE(spinUntil([&] { return TreeHas("window DumpedWindow visible=0"); })) << Tree();
  window_.Close(1);
  // Closing removes the window's entries and leaves an empty file.
  EXPECT_TRUE(spinUntil([&] { return window_.GetHWND() == nullptr && Tree().empty(); })) << Tree();
}

}  // namespace
}  // namespace toolkit
