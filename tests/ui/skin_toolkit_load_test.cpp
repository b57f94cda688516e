// Every skin of the program builds, lays out and draws through the toolkit without a single
// warning (unknown element or attribute, malformed value, missing picture or font), at every
// scale the program uses.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/log_capture.h"
#include "ui/resource_blob.h"
#include "ui/skin_resources.h"
#include "ui/toolkit/control_factory.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/qx_image_control.h"
#include "ui/toolkit/resource_access.h"
#include "ui/toolkit/scale_state.h"
#include "ui/toolkit/skin_loader.h"
#include "ui/toolkit/skin_render.h"

namespace {

// The parameter is the scale factor. The suite set-up routes the toolkit's global resource reader
// and text lookup to one SkinResources built from the linked archive. Tear-down clears both hooks
// before deleting that object, so no hook is left pointing at freed memory.
class SkinToolkitLoadTest : public testing::TestWithParam<double> {
 protected:
  static void SetUpTestSuite() {
    resources_ = new ui::SkinResources();
    resources_->initSkin({"", ui::findResource(ui::kSkinArchiveResourceId)});
    toolkit::setResourceReader(
        [](const std::string& name) { return resources_->readResource(name); });
    toolkit::setTextLookup([](const std::string& key) { return resources_->findText(key); });
    // Registers the factory for QXImageControl so skins using that element can build. The last
    // test checks this through iconControl.
    toolkit::controlFactory().Register(&createQXImageControl);
  }
  static void TearDownTestSuite() {
    toolkit::setResourceReader(nullptr);
    toolkit::setTextLookup(nullptr);
    delete resources_;
    resources_ = nullptr;
  }

  static ui::SkinResources* resources_;
};

ui::SkinResources* SkinToolkitLoadTest::resources_ = nullptr;

TEST_P(SkinToolkitLoadTest, EverySkinDrawsWithoutWarnings) {
  toolkit::ScaleState scale;
  // A scale of 1.0 keeps the default ScaleState. A scale of 1.5 sets font offset 3, and 2.0 sets
  // font offset 6.
  if (GetParam() > 1.0) {
    scale.setEnabled(true);
    scale.setScale(GetParam());
    scale.setFontOffset(GetParam() >= 2.0 ? 6 : 3);
  }
  for (const char* file :
       {"mainframe.xml", "mainframe_xp.xml", "downloaderbox.xml", "downloaderErrorBox.xml",
        "common/xml_messagebox_noicon.xml", "common/xml_messageboxex.xml", "xml_shadowframe.xml",
        "xml_to32player.xml"}) {
    // A new capture for each skin ties any warning to the file that caused it.
    testing_support::LogCapture log;
    toolkit::SkinLoader loader;
    std::optional<toolkit::WindowSkin> skin = loader.Load(file);
    ASSERT_TRUE(skin) << file;
    toolkit::PaintManager manager(scale);
    manager.AttachSkin(std::move(*skin));
    ASSERT_TRUE(toolkit::RenderToSurface(manager)) << file;
    EXPECT_EQ(log.text(), "") << file << " at " << GetParam();
  }
}

// Guards the test above against passing vacuously: the capture does see the loader's warnings.
TEST_F(SkinToolkitLoadTest, CaptureSeesSkinWarnings) {
  testing_support::LogCapture log;
  toolkit::SkinLoader loader;
  ASSERT_TRUE(loader.LoadFromText(
      "<Window size=\"10,10\"><Control name=\"x\" nosuchattribute=\"1\" /></Window>",
      "capture_check.xml"));
  // A non-empty log proves the loader's warnings reach the capture.
  EXPECT_NE(log.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, SkinToolkitLoadTest, testing::Values(1.0, 1.5, 2.0));

TEST_F(SkinToolkitLoadTest, MainSkinBuildsTheImageControlAndLanguageTexts) {
  toolkit::SkinLoader loader;
  std::optional<toolkit::WindowSkin> skin = loader.Load("mainframe.xml");
  ASSERT_TRUE(skin);
  toolkit::PaintManager manager;
  manager.AttachSkin(std::move(*skin));
  EXPECT_NE(dynamic_cast<QXImageControl*>(manager.FindControl("iconControl")), nullptr);
  EXPECT_EQ(toolkit::resolveText("@wait_check_install_environ"), "正在准备安装环境 ...");
}

}  // namespace
