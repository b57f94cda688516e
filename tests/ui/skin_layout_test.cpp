// Where the main skin puts the controls the main window works with, at scale 1.0 and 1.5, in
// each arrangement the window shows: at load, the licence row and install button revealed, the
// install-folder row open (the window 444 high), and the progress page.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "real_skin_fixture.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/tab_layout_ui.h"

namespace toolkit {
// Readable rectangles in failure messages.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace toolkit

namespace {

using toolkit::PaintManager;
using toolkit::Rect;

struct Placement {
  const char* name;
  Rect at100;
  Rect at150;
};

// Each arrangement becomes one test case. Its placements list only the controls that arrangement
// shows or moves, and each of them must be visible.
struct Arrangement {
  const char* label;
  // Changes the freshly loaded window the way the program's code does.
  std::function<void(PaintManager&, const toolkit::ScaleState&)> arrange;
  std::vector<Placement> placements;
};

// Test names and messages show the arrangement's label, never its bytes.
void PrintTo(const Arrangement& a, std::ostream* os) {
  *os << a.label;
}

void showControls(PaintManager& m, std::initializer_list<const char*> names, bool show) {
  for (const char* name : names)
    m.FindControl(name)->SetVisible(show);
}

// The install-folder arrangement calls this first, so its own changes start from the same ready
// state.
void revealStart(PaintManager& m, const toolkit::ScaleState&) {
  showControls(m, {"protocoleLayout", "installnowbtn"}, true);
  showControls(m, {"preReadyLabel"}, false);
}

const Arrangement kArrangements[] = {
    {"at load",
     [](PaintManager&, const toolkit::ScaleState&) {},
     {
         {"rootLayout", {0, 0, 640, 400}, {0, 0, 960, 600}},
         {"backgroundImage", {0, 0, 640, 400}, {0, 0, 960, 600}},
         {"maskLayerControl", {0, 0, 640, 400}, {0, 0, 960, 600}},
         {"maintab", {0, 236, 640, 400}, {0, 354, 960, 600}},
         {"spaceDefineControl", {70, 236, 570, 260}, {105, 354, 855, 390}},
         {"preReadyLabel", {70, 260, 570, 300}, {105, 390, 855, 450}},
         {"iconControl", {272, 90, 368, 186}, {408, 135, 552, 279}},
         {"nameLabel", {0, 186, 640, 214}, {0, 279, 960, 321}},
         {"titlebar", {0, 0, 640, 36}, {0, 0, 960, 54}},
         {"titlename", {42, 0, 342, 36}, {63, 0, 513, 54}},
         {"minbtn", {568, 0, 604, 36}, {852, 0, 906, 54}},
         {"closebtn", {604, 0, 640, 36}, {906, 0, 960, 54}},
     }},
    {"licence row and install button revealed",
     &revealStart,
     {
         {"protocoleLayout", {70, 244, 570, 268}, {105, 366, 855, 402}},
         {"userdefinitionLayout", {450, 244, 570, 268}, {675, 366, 855, 402}},
         {"spaceDefineControl", {70, 268, 570, 292}, {105, 402, 855, 438}},
         {"installnowbtn", {210, 306, 430, 350}, {315, 459, 645, 525}},
     }},
    {"install-folder row open",
     [](PaintManager& m, const toolkit::ScaleState& scale) {
       revealStart(m, scale);
       showControls(m, {"userdefinitionsui", "backLayout"}, true);
       showControls(m, {"userdefinitionLayout", "spaceDefineControl"}, false);
       // The client grows to 444 high, or 666 at scale 1.5. This pushes the install button down by
       // 44 (306 to 350), or by 66 at scale 1.5 (459 to 525).
       m.SetClientSize({scale.scale(640), scale.scale(444)});
     },
     {
         {"backLayout", {450, 244, 570, 268}, {675, 366, 855, 402}},
         {"userdefinitionsui", {70, 276, 570, 336}, {105, 414, 855, 504}},
         {"pathedit", {70, 276, 482, 312}, {105, 414, 723, 468}},
         {"browsebtn", {490, 276, 570, 312}, {735, 414, 855, 468}},
         {"installnowbtn", {210, 350, 430, 394}, {315, 525, 645, 591}},
     }},
    {"progress page",
     [](PaintManager& m, const toolkit::ScaleState&) {
       // SelectItem(1) switches maintab to its second page. A failed ASSERT here returns only from
       // the lambda, so the placement checks below still run and report too.
       ASSERT_TRUE(static_cast<toolkit::CTabLayoutUI*>(m.FindControl("maintab"))->SelectItem(1));
     },
     {
         {"progressPage", {0, 236, 640, 400}, {0, 354, 960, 600}},
         {"installprogresslabel", {70, 260, 390, 284}, {105, 390, 585, 426}},
         {"filenamelabel", {390, 260, 570, 284}, {585, 390, 855, 426}},
         {"installprogressbar", {70, 296, 570, 304}, {105, 444, 855, 456}},
         {"homepageBtn", {260, 340, 380, 364}, {390, 510, 570, 546}},
     }},
};

// One RealSkin is created before the first test of the suite and destroyed after the last. The
// static load and scaleFor calls run while it exists.
class MainSkinLayoutTest : public testing::TestWithParam<Arrangement> {
 protected:
  static void SetUpTestSuite() { skin_ = std::make_unique<ui_testing::RealSkin>(); }
  static void TearDownTestSuite() { skin_.reset(); }

  static std::unique_ptr<ui_testing::RealSkin> skin_;
};

std::unique_ptr<ui_testing::RealSkin> MainSkinLayoutTest::skin_;

TEST_P(MainSkinLayoutTest, ControlRectangles) {
  // Each scale loads a fresh window, so changes made at 1.0 do not carry into the 1.5 run.
  for (double factor : {1.0, 1.5}) {
    SCOPED_TRACE(testing::Message() << GetParam().label << " at " << factor);
    toolkit::ScaleState scale = ui_testing::RealSkin::scaleFor(factor);
    std::unique_ptr<PaintManager> manager = ui_testing::RealSkin::load("mainframe.xml", scale);
    ASSERT_TRUE(manager);
    GetParam().arrange(*manager, scale);
    // Layout runs after the arrangement, so the rectangles reflect its visibility and size
    // changes.
    manager->LayoutIfNeeded();
    for (const Placement& p : GetParam().placements) {
      toolkit::CControlUI* control = manager->FindControl(p.name);
      ASSERT_NE(control, nullptr) << p.name;
      EXPECT_TRUE(control->IsVisible()) << p.name;
      // Any factor above 1.0 selects the at150 rectangle, and the match must be exact.
      EXPECT_EQ(control->GetPos(), factor > 1.0 ? p.at150 : p.at100) << p.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MainFrame, MainSkinLayoutTest, testing::ValuesIn(kArrangements));

// At scale 1.5, the size 640,400 becomes 960,600 and the mininfo 600,400 becomes 900,600.
TEST_F(MainSkinLayoutTest, WindowSizesScaleWithTruncation) {
  toolkit::ScaleState scale = ui_testing::RealSkin::scaleFor(1.5);
  std::unique_ptr<PaintManager> manager = ui_testing::RealSkin::load("mainframe.xml", scale);
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->GetInitSize(), (toolkit::Size{960, 600}));
  EXPECT_EQ(manager->GetMinInfo(), (toolkit::Size{900, 600}));
  // 9 * 1.5 = 13.5: lengths truncate.
  EXPECT_EQ(manager->GetRoundCorner(), (toolkit::Size{13, 13}));
}

}  // namespace
