/*
 * Checks the rectangles the layout engine gives a small skin at scale 1 and 1.5, after hiding and
 * resizing, in the caption hit test, and at the ends of int's range. Build binds a fresh
 * PaintManager to scale_, which must be configured first, then loads the skin from text and lays
 * it out. At reads a control's rectangle by name, so each test builds before reading any
 * rectangle.
 */
#include "ui/toolkit/layout_engine.h"

#include <gtest/gtest.h>

#include <climits>

#include "toolkit_fixture.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/skin_loader.h"

namespace toolkit {
namespace {

constexpr char kSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="200,100" caption="0,0,0,30">
  <VerticalLayout name="root" inset="10,10,10,10" childpadding="5">
    <HorizontalLayout name="bar" height="20">
      <Label name="title" />
      <Button name="close" width="20" padding="4,0,0,0" />
    </HorizontalLayout>
    <Control name="fill" />
    <Label name="fixed" height="15" width="50" padding="0,2,0,3" />
    <Label name="float" float="true" pos="60,40,100,60" />
    <Label name="hidden" visible="false" height="30" />
  </VerticalLayout>
</Window>)";

class LayoutTest : public ::testing::Test {
 protected:
  void Build(double factor) {
    // At 1.0 or below, scale_ is left as constructed, so scaling stays off.
    if (factor > 1.0) {
      scale_.setEnabled(true);
      scale_.setScale(factor);
    }
    manager_ = std::make_unique<PaintManager>(scale_);
    SkinLoader loader;
    auto skin = loader.LoadFromText(kSkin, "layout.xml");
    ASSERT_TRUE(skin);
    manager_->AttachSkin(std::move(*skin));
    manager_->LayoutIfNeeded();
  }
  Rect At(const char* name) { return manager_->FindControl(name)->GetPos(); }

  ScaleState scale_;
  std::unique_ptr<PaintManager> manager_;
};

// The inset of 10 leaves (10,10)-(190,90), 80 high. The bar takes 20, the fixed label 15 plus
// paddings 2 and 3, and the two gaps 5 each, so the fill gets 80 - 20 - 20 - 10 = 30, from 35 to
// 65. The label starts at 65 + 5 + 2 = 72. The close button's left padding of 4 ends the title at
// 190 - 20 - 4 = 166. The floating label sits at its pos as given, and the hidden one takes no
// room.
TEST_F(LayoutTest, RectanglesAtScaleOne) {
  Build(1.0);
  EXPECT_EQ(manager_->GetClientSize(), (Size{200, 100}));
  EXPECT_EQ(At("root"), (Rect{0, 0, 200, 100}));
  EXPECT_EQ(At("bar"), (Rect{10, 10, 190, 30}));
  EXPECT_EQ(At("title"), (Rect{10, 10, 166, 30}));
  EXPECT_EQ(At("close"), (Rect{170, 10, 190, 30}));
  EXPECT_EQ(At("fill"), (Rect{10, 35, 190, 65}));
  EXPECT_EQ(At("fixed"), (Rect{10, 72, 60, 87}));
  EXPECT_EQ(At("float"), (Rect{60, 40, 100, 60}));
}

// Inside is 120 high. The bar takes 30, the label 22 + 3 + 4, and the gaps 7 + 7, leaving 47 for
// the fill, from 52 to 99. The label starts at 99 + 7 + 3 = 109. Padding 4 becomes 6, ending the
// title at 285 - 30 - 6 = 249.
TEST_F(LayoutTest, RectanglesAtOneAndAHalfTruncateEachLength) {
  Build(1.5);
  EXPECT_EQ(manager_->GetClientSize(), (Size{300, 150}));
  EXPECT_EQ(At("bar"), (Rect{15, 15, 285, 45}));
  EXPECT_EQ(At("title"), (Rect{15, 15, 249, 45}));
  EXPECT_EQ(At("close"), (Rect{255, 15, 285, 45}));
  // Child padding 5 -> 7, fixed height 15 -> 22, paddings 2 -> 3 and 3 -> 4.
  EXPECT_EQ(At("fill"), (Rect{15, 52, 285, 99}));
  EXPECT_EQ(At("fixed"), (Rect{15, 109, 90, 131}));
  EXPECT_EQ(At("float"), (Rect{90, 60, 150, 90}));
}

TEST_F(LayoutTest, HidingAndResizingLayOutAgain) {
  Build(1.0);
  manager_->FindControl("bar")->SetVisible(false);
  manager_->FindControl("hidden")->SetVisible(true);
  manager_->SetClientSize({200, 144});
  manager_->LayoutIfNeeded();
  // 124 high inside; fixed 15 with paddings 5, hidden 30, two gaps of 5: the spacer gets 64.
  EXPECT_EQ(At("fill"), (Rect{10, 10, 190, 74}));
  EXPECT_EQ(At("fixed"), (Rect{10, 81, 60, 96}));
  EXPECT_EQ(At("hidden"), (Rect{10, 104, 190, 134}));
}

// caption="0,0,0,30" makes the top 30 rows the caption band. Within it, only controls that take
// the pointer, such as the button, are not caption.
TEST_F(LayoutTest, CaptionAreaExcludesControlsThatTakeThePointer) {
  Build(1.0);
  EXPECT_TRUE(manager_->IsCaptionPoint(5, 5));      // root background
  EXPECT_TRUE(manager_->IsCaptionPoint(50, 20));    // label in the bar
  EXPECT_FALSE(manager_->IsCaptionPoint(175, 15));  // the button
  EXPECT_FALSE(manager_->IsCaptionPoint(100, 50));  // below the caption band
}

// Lengths at int's ends: a skin's are refused when parsed, and lengths that reach the layout
// anyway (set from code, scaled, summed) saturate. The sanitizer build aborts on an overflow.
TEST_F(LayoutTest, HugeLengthsSaturateInsteadOfOverflowing) {
  scale_.setEnabled(true);
  scale_.setScale(2.0);
  manager_ = std::make_unique<PaintManager>(scale_);
  SkinLoader loader;
  auto skin = loader.LoadFromText(R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="2000000000,10">
  <HorizontalLayout name="row" inset="-2147483648,0,0,0">
    <Label name="a" width="2000000000" textpadding="-2147483648,0,2000000000,0" />
    <Control name="b" width="2000000000" />
  </HorizontalLayout>
</Window>)",
                                  "huge.xml");
  ASSERT_TRUE(skin);
  manager_->AttachSkin(std::move(*skin));
  manager_->LayoutIfNeeded();
  // The skin's int-sized size, width and inset come out as zero and empty, so nothing of them
  // reaches the layout.
  EXPECT_EQ(manager_->GetClientSize(), (Size{0, 0}));
  EXPECT_EQ(manager_->FindControl("a")->GetFixedWidth(), 0);
  EXPECT_EQ(manager_->FindControl("row")->AsContainer()->GetInset(), (Rect{}));

  manager_->FindControl("row")->AsContainer()->SetInset({INT_MIN, 0, 0, INT_MIN});
  manager_->FindControl("a")->SetFixedWidth(2000000000);
  manager_->FindControl("b")->SetFixedWidth(2000000000);
  manager_->SetClientSize({2000000000, 10});
  manager_->LayoutIfNeeded();
  // Worked at scale 2: a's left is 0 + INT_MIN. Its width of 2000000000 doubles and saturates to
  // INT_MAX, so it ends at INT_MIN + INT_MAX = -1. b starts there and ends at -1 + INT_MAX. The
  // bottom inset of INT_MIN makes 10 - INT_MIN saturate to INT_MAX for both bottoms.
  EXPECT_EQ(At("row"), (Rect{0, 0, 2000000000, 10}));
  EXPECT_EQ(At("a"), (Rect{INT_MIN, 0, -1, INT_MAX}));
  EXPECT_EQ(At("b"), (Rect{-1, 0, INT_MAX - 1, INT_MAX}));
  EXPECT_EQ(At("a").width(), INT_MAX);
  EXPECT_EQ((Rect{INT_MAX, INT_MAX, INT_MIN, INT_MIN}.height()), INT_MIN);
  EXPECT_EQ(scale_.scale(2000000000), INT_MAX);
  EXPECT_EQ(scale_.scale(INT_MIN), INT_MIN);
}

}  // namespace
}  // namespace toolkit
