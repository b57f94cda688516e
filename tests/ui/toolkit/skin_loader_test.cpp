/*
 * Checks SkinLoader against skins served from memory by MemoryFiles. A well-formed skin with an
 * include yields window metrics, fonts and a control tree. Self-including or deeply nested skins
 * still load within bounds. Unknown names, bad values and missing pictures are logged once and
 * skipped, and a missing or malformed file gives no skin at all. LogCapture collects the log lines
 * that countLines searches, and the last test checks that ControlFactory picks program controls by
 * exact, case-sensitive name through registered callbacks.
 */
#include "ui/toolkit/skin_loader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/log_capture.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/container_ui.h"
#include "ui/toolkit/qx_image_control.h"
#include "ui/toolkit/skin_render.h"

namespace toolkit {
namespace {

using testing_support::LogCapture;
using toolkit_testing::MemoryFiles;

// Counts captured lines whose message contains `part` anywhere, so a line matching several times
// still counts once; the tests use this to prove each problem is reported exactly once.
int countLines(const LogCapture& log, const std::string& part) {
  int n = 0;
  for (const auto& line : log.lines())
    n += line.message.find(part) != std::string::npos;
  return n;
}

// inc.xml's font id 3 lands after main.xml's default font id 0, so the include is read where it
// stands; the TabLayout with selectedid 1 still keeps both labels as children, giving a count of
// 2.
TEST(SkinLoaderTest, ReadsWindowFontsDefaultsAndIncludes) {
  MemoryFiles files({{"inc.xml", R"(<Window><Font id="3" name="Sans" size="18" bold="true"/>
                                    <Default name="Label" value="textcolor=&quot;#FF102030&quot;"/>
                                    </Window>)"},
                     {"main.xml", R"(<Window size="640,400" mininfo="600,400" caption="0,0,0,800"
                                      roundcorner="9,9">
                                      <Font id="0" name="Sans" size="12" default="true"/>
                                      <Include source="inc.xml"/>
                                      <TabLayout name="tabs" selectedid="1">
                                        <Label name="a" text="@prompt"/><Label name="b"/>
                                      </TabLayout></Window>)"}});
  SkinLoader loader;
  auto skin = loader.Load("main.xml");
  ASSERT_TRUE(skin);
  EXPECT_EQ(skin->window.size, (Size{640, 400}));
  EXPECT_EQ(skin->window.minSize, (Size{600, 400}));
  EXPECT_EQ(skin->window.caption, (Rect{0, 0, 0, 800}));
  EXPECT_EQ(skin->window.roundCorner, (Size{9, 9}));
  ASSERT_EQ(skin->fonts.size(), 2u);
  EXPECT_TRUE(skin->fonts[0].isDefault);
  EXPECT_EQ(skin->fonts[1].id, 3);
  EXPECT_TRUE(skin->fonts[1].font.bold);
  CContainerUI* tabs = skin->root->AsContainer();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->GetCount(), 2);
  EXPECT_EQ(tabs->GetItemAt(0)->GetText(), "@prompt");  // resolved when drawn, not here
}

// A skin beside the program is outside input: one that includes itself at every level, or
// nests without end, must load in bounded work and stack.
TEST(SkinLoaderTest, SelfIncludesAndDeepNestingAreBounded) {
  // Builds 10001 nested VerticalLayout openings, each closed in turn; the load must still succeed,
  // yet the walk below must find fewer than 100 container levels.
  std::string nested = "<VerticalLayout>";
  std::string closing = "</VerticalLayout>";
  for (int i = 0; i < 10000; ++i) {
    nested += "<VerticalLayout>";
    closing += "</VerticalLayout>";
  }
  std::string fanOut = "<VerticalLayout>";
  for (int i = 0; i < 10; ++i)
    fanOut += R"(<Include source="fan.xml"/>)";
  fanOut += "</VerticalLayout>";
  MemoryFiles files({{"deep.xml", nested + closing}, {"fan.xml", fanOut}});
  SkinLoader loader;
  auto deep = loader.Load("deep.xml");
  ASSERT_TRUE(deep);
  int levels = 0;
  // Follows the first child of each non-empty container downward, counting how many levels the
  // loader kept.
  for (CControlUI* c = deep->root.get(); c && c->AsContainer() && c->AsContainer()->GetCount();
       c = c->AsContainer()->GetItemAt(0))
    ++levels;
  EXPECT_LT(levels, 100);

  // Ten includes per level over eight levels would be 10^8 reads without a bound.
  auto fan = loader.Load("fan.xml");
  ASSERT_TRUE(fan);
  // Counts a control plus, recursively, every child, so the total size of the fan-out tree can be
  // bounded.
  std::function<int(CControlUI*)> count = [&](CControlUI* c) {
    int n = 1;
    if (CContainerUI* box = c->AsContainer())
      for (int i = 0; i < box->GetCount(); ++i)
        n += count(box->GetItemAt(i));
    return n;
  };
  // One root plus at most 64 descendants, however many include levels fan.xml would reach.
  EXPECT_LE(count(fan->root.get()), 1 + 64);
}

// Each fault occurs at least twice (two sparkle attributes, two Gizmo elements, one missing
// picture on two controls and over two renders) yet must log one line, and unknown elements are
// dropped while their valid siblings stay findable.
TEST(SkinLoaderTest, UnknownNamesAndMissingPicturesAreLoggedOnceAndSkipped) {
  MemoryFiles files;
  files.set("bad.xml", R"(<Window size="100,50" wobble="1">
      <VerticalLayout bkimage="nothere.png">
        <Label name="l1" sparkle="yes" width="x"/>
        <Label name="l2" sparkle="no"/>
        <Gizmo name="g"/>
        <Gizmo name="g2"/>
        <Button name="ok" normalimage="nothere.png"/>
      </VerticalLayout></Window>)");
  LogCapture log;
  SkinLoader loader;
  auto skin = loader.Load("bad.xml");
  ASSERT_TRUE(skin);
  PaintManager manager;
  // The skin is moved into the manager; pictures are looked up while drawing, which is why the
  // missing-picture line is only checked after RenderToSurface.
  manager.AttachSkin(std::move(*skin));
  EXPECT_NE(manager.FindControl("l2"), nullptr);
  EXPECT_NE(manager.FindControl("ok"), nullptr);
  EXPECT_EQ(manager.FindControl("g"), nullptr);
  // Draw twice: the missing picture is reported once.
  RenderToSurface(manager);
  RenderToSurface(manager);
  EXPECT_EQ(countLines(log, "Label.sparkle"), 1) << log.text();
  EXPECT_EQ(countLines(log, "unknown element Gizmo"), 1) << log.text();
  EXPECT_EQ(countLines(log, "Window.wobble"), 1) << log.text();
  EXPECT_EQ(countLines(log, "Label.width"), 1) << log.text();
  EXPECT_EQ(countLines(log, "picture not found: nothere.png"), 1) << log.text();
}

// A file the reader cannot find and a file with an unclosed Label both make Load return an empty
// result rather than a partial tree.
TEST(SkinLoaderTest, MissingOrBrokenSkinGivesNothing) {
  MemoryFiles files;
  files.set("broken.xml", "<Window><Label></Window>");
  SkinLoader loader;
  EXPECT_FALSE(loader.Load("absent.xml"));
  EXPECT_FALSE(loader.Load("broken.xml"));
}

// Create matches names case-sensitively against the registered callbacks; a name no callback
// claims still yields a built-in control, and the callback itself returns null for names it does
// not own.
TEST(SkinLoaderTest, ProgramControlsComeFromRegisteredCallbacksByExactName) {
  ControlFactory factory;
  factory.Register(&createQXImageControl);
  EXPECT_NE(dynamic_cast<QXImageControl*>(factory.Create("QXImageControl").get()), nullptr);
  EXPECT_EQ(factory.Create("qximagecontrol"), nullptr);
  EXPECT_EQ(dynamic_cast<QXImageControl*>(factory.Create("Label").get()), nullptr);
  EXPECT_NE(factory.Create("Label"), nullptr);
  EXPECT_EQ(createQXImageControl("Label"), nullptr);
}

}  // namespace
}  // namespace toolkit
