#include "ui/toolkit/skin_loader.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "toolkit_fixture.h"
#include "ui/toolkit/container_ui.h"
#include "ui/toolkit/qx_image_control.h"
#include "ui/toolkit/skin_render.h"

namespace toolkit {
namespace {

using testing_support::LogCapture;
using toolkit_testing::MemoryFiles;

int countLines(const LogCapture& log, const std::string& part) {
  int n = 0;
  for (const auto& line : log.lines())
    n += line.message.find(part) != std::string::npos;
  return n;
}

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

TEST(SkinLoaderTest, MissingOrBrokenSkinGivesNothing) {
  MemoryFiles files;
  files.set("broken.xml", "<Window><Label></Window>");
  SkinLoader loader;
  EXPECT_FALSE(loader.Load("absent.xml"));
  EXPECT_FALSE(loader.Load("broken.xml"));
}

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
