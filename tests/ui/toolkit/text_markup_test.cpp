/*
 * Checks the toolkit's text markup: parseTextMarkup splits a string into runs of text, optional
 * ARGB colour and a bold flag, toPangoMarkup turns runs back into escaped Pango markup, and
 * resolveText maps '@key' strings through the lookup installed by setTextLookup.
 */
#include "ui/toolkit/text_markup.h"

#include <gtest/gtest.h>

#include "ui/toolkit/resource_access.h"

namespace toolkit {
namespace {

struct MarkupCase {
  const char* text;
  std::vector<TextRun> runs;
};

TEST(TextMarkupTest, ParsesColoursLineBreaksAndLeavesTheRestAlone) {
  // Six hex digits become an opaque colour, so b8b8ba gives 0xFFB8B8BA; anything not recognised
  // stays literal text inside a single run.
  const MarkupCase cases[] = {
      {"plain", {{"plain", std::nullopt, false}}},
      {"a<n>b", {{"a", {}, false}, {"\n", {}, false}, {"b", {}, false}}},
      // The quit and progress texts: closing with </c>, and with a bare <c>.
      {"12M<c b8b8ba> / 512M</c>", {{"12M", {}, false}, {" / 512M", 0xFFB8B8BA, false}}},
      {"x <c #6666FF>link<c>", {{"x ", {}, false}, {"link", 0xFF6666FF, false}}},
      {"<b>bold</b>", {{"bold", {}, true}}},
      // Not markup: an unknown tag, a bad colour, an unclosed '<'.
      {"a<q>b", {{"a<q>b", {}, false}}},
      {"<c zz>t", {{"<c zz>t", {}, false}}},
      {"1 < 2", {{"1 < 2", {}, false}}},
  };
  for (const MarkupCase& c : cases)
    EXPECT_EQ(parseTextMarkup(c.text), c.runs) << c.text;
}

TEST(TextMarkupTest, PangoMarkupIsEscaped) {
  EXPECT_EQ(toPangoMarkup(parseTextMarkup("a&b<c ff0000><x></c>")),
            "a&amp;b<span foreground=\"#FF0000\">&lt;x&gt;</span>");
}

// Only a leading '@' followed by a key the lookup knows is replaced; a missing key, a bare '@' and
// unprefixed text come back unchanged, and clearing the lookup restores the raw key.
TEST(TextMarkupTest, AtKeysResolveThroughTheLookupOnly) {
  setTextLookup([](const std::string& key) -> std::optional<std::string> {
    if (key == "close_tip")
      return "关闭";
    return std::nullopt;
  });
  EXPECT_EQ(resolveText("@close_tip"), "关闭");
  EXPECT_EQ(resolveText("@missing"), "@missing");
  EXPECT_EQ(resolveText("@"), "@");
  EXPECT_EQ(resolveText("close_tip"), "close_tip");
  setTextLookup(nullptr);
  EXPECT_EQ(resolveText("@close_tip"), "@close_tip");
}

}  // namespace
}  // namespace toolkit
