// A whole console run speaks one language: a Chinese run prints no English sentence and an
// English run no Chinese character; names, paths, addresses and numbers are the same in both.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "e2e/installer_run.h"
#include "support/kv_services.h"

namespace {

struct LanguageCase {
  const char* name;
  const char* lcAll;  // empty: unset, which is Chinese
  bool chinese;
};

void PrintTo(const LanguageCase& c, std::ostream* os) {
  *os << c.name;
}

bool hasChinese(const std::string& line) {
  // Every CJK character and full-width sign is three bytes in UTF-8, led by 0xE2..0xEF.
  for (unsigned char c : line) {
    if (c >= 0xE2 && c <= 0xEF)
      return true;
  }
  return false;
}

// A word of three letters or more outside paths, addresses, options and file names.
bool hasEnglish(const std::string& line) {
  static const std::regex kName("Korvane");
  static const std::regex kWord("[A-Za-z]{3,}");
  std::istringstream words(std::regex_replace(line, kName, ""));
  std::string word;
  while (words >> word) {
    if (word.find_first_of("/.=_-") == std::string::npos && std::regex_search(word, kWord))
      return true;
  }
  return false;
}

class ConsoleLanguageTest : public testing::TestWithParam<LanguageCase> {
 protected:
  ConsoleLanguageTest() : services_({e2e::demoWwwDir(), {}}), run_(services_) {}
  void SetUp() override { ASSERT_TRUE(services_.ok()); }

  testing_support::KvServices services_;
  e2e::InstallerRun run_;
};

TEST_P(ConsoleLanguageTest, AWholeRunSpeaksOneLanguage) {
  const LanguageCase& c = GetParam();
  run_.setEnv("LC_ALL", c.lcAll);
  run_.setEnv("LC_MESSAGES", "");
  run_.setEnv("LANG", "");
  std::string output;
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games"}, &output), 0) << output;
  std::istringstream lines(output);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    if (c.chinese)
      EXPECT_FALSE(hasEnglish(line)) << line;
    else
      EXPECT_FALSE(hasChinese(line)) << line;
  }
  EXPECT_GT(count, 5) << output;
  EXPECT_NE(output.find(c.chinese ? "安装目录：" : "Install folder: "), std::string::npos)
      << output;
}

INSTANTIATE_TEST_SUITE_P(Console,
                         ConsoleLanguageTest,
                         testing::Values(LanguageCase{"Unset", "", true},
                                         LanguageCase{"Chinese", "zh_CN.UTF-8", true},
                                         LanguageCase{"English", "en_US.UTF-8", false}),
                         [](const testing::TestParamInfo<LanguageCase>& info) {
                           return info.param.name;
                         });

}  // namespace
