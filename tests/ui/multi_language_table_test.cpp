/*
 * Tests for MultiLanguageTable, which parses tab-separated text whose first two rows mark language
 * codes and names, and whose later rows give a key in field 1 and one text per language column. A
 * parameterized suite passes each ParseCase to parse, then checks find for every expected key. Two
 * further tests cover getText on a missing key and key matching on a key's first 127 characters.
 */
#include "ui/multi_language_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using ui::MultiLanguageTable;

// The two header rows a valid table starts with: field 1 holds the marker word and the language
// codes begin at field 2, so zh_CN is field 4.
const std::string kHeader =
    "Code\tlanguage_code\ten_US\tzh_TW\tzh_CN\n"
    "Language\tlanguage_name\tEnglish\t繁體中文\t简体中文\n";

std::string repeat(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += piece;
  return out;
}

// One parse scenario: the table text, the language asked for, whether parse should accept it, and
// the key lookups to check afterwards.
struct ParseCase {
  const char* what;
  std::string data;
  std::string language;
  bool taken;
  // A nullopt text means find must report the key as absent.
  std::vector<std::pair<std::string, std::optional<std::string>>> expected;
};

// Lets gtest show only the case description instead of dumping the whole struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.what;
}

class MultiLanguageParse : public testing::TestWithParam<ParseCase> {};

TEST_P(MultiLanguageParse, FillsTheLanguageColumn) {
  const ParseCase& c = GetParam();
  MultiLanguageTable table;
  EXPECT_EQ(table.parse(c.data, c.language), c.taken);
  for (const auto& [key, text] : c.expected)
    EXPECT_EQ(table.find(key), text) << "key " << key;
  // A rejected table must keep nothing, not even rows read before the rejection.
  if (!c.taken) {
    EXPECT_EQ(table.size(), 0u);
  }
}

// In the last case, 600 Han characters of one UTF-16 unit each are cut to 512, and 300 emoji of
// two units each are cut to 256, so no surrogate pair is split.
INSTANTIATE_TEST_SUITE_P(
    Rules,
    MultiLanguageParse,
    testing::Values(
        ParseCase{"column of the current language",
                  kHeader + "Window\tprompt\tNotice\t提示\t提示\nButton\tconfirm\tOK\t確定\t确定\n",
                  "zh_CN",
                  true,
                  {{"prompt", "提示"}, {"confirm", "确定"}}},
        ParseCase{"language missing from row 1 takes the first language column",
                  kHeader + "Window\tprompt\tNotice\t提示\t提示\n",
                  "xx_XX",
                  true,
                  {{"prompt", "Notice"}}},
        ParseCase{"row 1 field 1 must be language_code",
                  "Code\tlanguage_codes\ten_US\nLanguage\tlanguage_name\tEnglish\nW\tk\tv\n",
                  "en_US",
                  false,
                  {{"k", std::nullopt}}},
        ParseCase{"row 2 field 1 must be language_name",
                  "Code\tlanguage_code\ten_US\nLanguage\tname\tEnglish\nW\tk\tv\n",
                  "en_US",
                  false,
                  {}},
        ParseCase{"header rows need two fields",
                  "language_code\nLanguage\tlanguage_name\n",
                  "en_US",
                  false,
                  {}},
        ParseCase{"a single header row is not a table",
                  "Code\tlanguage_code\ten_US\n",
                  "en_US",
                  false,
                  {}},
        ParseCase{"empty data", "", "zh_CN", false, {}},
        ParseCase{"a short row is skipped, an empty text is kept",
                  kHeader + "Label\tshort\tShort\t短\nLabel\tblank\tBlank\t空\t\n"
                            "Label\tinner\t\t\t中\n",
                  "zh_CN",
                  true,
                  {{"short", std::nullopt}, {"blank", ""}, {"inner", "中"}}},
        ParseCase{"CR, LF and CRLF end lines; empty lines and leading tabs are skipped",
                  "\t\tCode\tlanguage_code\ten_US\r\rLanguage\tlanguage_name\tEnglish\r\n\r\n"
                  "\tW\ta\tA\rW\tb\tB\n\t\t\n\tW\tc\tC",
                  "en_US",
                  true,
                  {{"a", "A"}, {"b", "B"}, {"c", "C"}}},
        ParseCase{"a later row replaces an earlier one",
                  kHeader + "W\tk\ta\ta\t旧\nW\tk\tb\tb\t新\n",
                  "zh_CN",
                  true,
                  {{"k", "新"}}},
        ParseCase{"reading stops at a zero byte",
                  kHeader + "W\tbefore\tb\tb\t前\nW\tcut\tc\tc\t截" + std::string(1, '\0') +
                      "断\nW\tafter\ta\ta\t后\n",
                  "zh_CN",
                  true,
                  {{"before", "前"}, {"cut", "截"}, {"after", std::nullopt}}},
        ParseCase{"fields are cut at 512 UTF-16 units, between characters",
                  kHeader + "W\than\t\t\t" + repeat("中", 600) + "\nW\tpairs\t\t\t" +
                      repeat("😀", 300) + "\n",
                  "zh_CN",
                  true,
                  {{"han", repeat("中", 512)}, {"pairs", repeat("😀", 256)}}}),
    [](const testing::TestParamInfo<ParseCase>& info) {
      // Cases are named by index because the descriptions hold spaces and non-ASCII text, which
      // gtest does not accept in test names.
      return "Case" + std::to_string(info.index);
    });

TEST(MultiLanguageTableTest, MissingKeyShowsItsNameAndStaysTheSame) {
  MultiLanguageTable table;
  ASSERT_TRUE(table.parse(kHeader + "Window\tprompt\tNotice\t提示\t提示\n", "zh_CN"));
  EXPECT_EQ(table.getText("prompt"), "提示");
  EXPECT_EQ(table.find("Button_install_fast"), std::nullopt);
  // getText on a missing key returns the key itself and also stores it, so the following find
  // returns the key and size counts 2: prompt plus the stored key.
  EXPECT_EQ(table.getText("Button_install_fast"), "Button_install_fast");
  EXPECT_EQ(table.find("Button_install_fast"), "Button_install_fast");
  EXPECT_EQ(table.getText("Button_install_fast"), "Button_install_fast");
  EXPECT_EQ(table.size(), 2u);
}

TEST(MultiLanguageTableTest, KeysAreLookedUpByTheirFirst127Characters) {
  MultiLanguageTable table;
  // A 127-character key is stored; looking it up with "tail" appended still matches because
  // characters after the 127th are ignored.
  std::string key(127, 'k');
  ASSERT_TRUE(table.parse(kHeader + "W\t" + key + "\tl\tl\tlong\n", "zh_CN"));
  EXPECT_EQ(table.getText(key + "tail"), "long");
}

}  // namespace
