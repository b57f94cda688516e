/*
 * Checks the picture prefetch. picturesOf lists the picture file names found in a skin's text, and
 * start plans their decoding once per process. take then hands each decoded picture over once, and
 * only for the same noscale flag and scale it was decoded with. PictureCache::get takes from the
 * same plan, and decodes a file itself once the plan no longer holds it.
 */
#include "ui/toolkit/picture_prefetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit_fixture.h"
#include "ui/toolkit/picture_cache.h"
#include "ui/toolkit/scale_state.h"

namespace {

using toolkit::PicturePrefetch;

TEST(PicturePrefetchTest, NamesEveryPictureOfASkinOnceInOrder) {
  // Names come from bkimage and from the file='...' part of image attributes, in the order they
  // appear. root_back.png is listed once though it is named twice, and the label's text gives no
  // name.
  const std::vector<std::string> files = PicturePrefetch::picturesOf(
      R"(<Window bkimage="root_back.png"><Option normalimage="file='common/a-1.png' )"
      R"(dest='0,4,16,20'" hotimage="file='common/a_2.png'"/><Control bkimage="root_back.png"/>)"
      R"(<Label text=".png is a suffix"/></Window>)");
  EXPECT_EQ(files, (std::vector<std::string>{"root_back.png", "common/a-1.png", "common/a_2.png"}));
  EXPECT_TRUE(PicturePrefetch::picturesOf("no pictures").empty());
}

// One plan per process: the whole behaviour in one test.
TEST(PicturePrefetchTest, HandsEachPlannedPictureOverOnceAndTheCacheUsesIt) {
  toolkit_testing::MemoryFiles files({{"a.png", toolkit_testing::makePng(3, 2, 0xFF112233)},
                                      {"b.png", toolkit_testing::makePng(5, 4, 0x80FFFFFF)},
                                      {"broken.png", "not a png"}});
  // broken.png does not decode and missing.png is absent from the files, so neither leaves
  // anything to take.
  PicturePrefetch::start({"a.png", "broken.png", "missing.png", "b.png"}, false, 1.0);
  // A second plan is ignored.
  PicturePrefetch::start({"c.png"}, false, 1.0);

  std::optional<toolkit::Picture> a = PicturePrefetch::take("a.png", false, 1.0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width, 3);
  EXPECT_EQ(a->height, 2);
  EXPECT_FALSE(PicturePrefetch::take("a.png", false, 1.0)) << "handed over once";
  EXPECT_FALSE(PicturePrefetch::take("broken.png", false, 1.0));
  EXPECT_FALSE(PicturePrefetch::take("missing.png", false, 1.0));
  EXPECT_FALSE(PicturePrefetch::take("c.png", false, 1.0));
  // Decoded for another scale: the caller decodes its own.
  EXPECT_FALSE(PicturePrefetch::take("b.png", true, 2.0));

  // The cache takes b.png from the plan; its picture is the one the reader serves.
  toolkit::ScaleState scale;
  toolkit::PictureCache cache(scale);
  const toolkit::Picture* b = cache.get("b.png", false);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->width, 5);
  EXPECT_EQ(b->height, 4);
  EXPECT_EQ(cache.get("a.png", false)->width, 3) << "decoded again once taken";
}

}  // namespace
