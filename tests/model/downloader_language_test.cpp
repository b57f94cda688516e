/*
 * Tests DownloaderLanguage::loadLanguage, which parses XML text into a map from id to text and
 * logs under the model's function name. Only String elements directly under the root, with a
 * non-empty id and non-empty text, are kept, and a later duplicate id replaces an earlier one.
 * Broken XML and text without a root element make the call return false, leave the map empty and
 * log a distinct message.
 */
#include "model/downloader_language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/log_capture.h"

namespace {

// Function name that the log capture matches each logged line against.
const char kLogName[] = "QXDownloaderModel::loadLanguage";

TEST(DownloaderLanguageTest, LoadsStringChildrenOfTheRoot) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
      "<Bundle ver=\"100\">\n"
      "  <String id=\"Button_install_fast\">快速安装</String>\n"
      "  <String id=\"MsgBox_error\">旧</String>\n"
      "  <String id=\"MsgBox_error\">错误</String>\n"
      "  <String id=\"\">no id</String>\n"
      "  <String id=\"empty\"></String>\n"
      "  <String>no id attribute</String>\n"
      "  <Other id=\"other\">not a String</Other>\n"
      "  <Group><String id=\"nested\">too deep</String></Group>\n"
      "</Bundle>\n";
  testing_support::LogCapture log;
  DownloaderLanguage language;
  // The text loads even though most of its elements are dropped: an empty id, empty text, a
  // missing id attribute, a non-String element and a nested String do not fail the load.
  ASSERT_TRUE(language.loadLanguage(text));
  std::map<std::string, std::string> expected = {{"Button_install_fast", "快速安装"},
                                                 {"MsgBox_error", "错误"}};
  EXPECT_EQ(language.texts(), expected);
  // The logged length is text.size(), a byte count, so the Chinese characters count three bytes
  // each.
  EXPECT_TRUE(log.contains(kLogName, "load language length " + std::to_string(text.size())));
}

TEST(DownloaderLanguageTest, RefusesBrokenXmlAndMissingRoot) {
  struct Case {
    std::string text;
    std::string logStart;
  } cases[] = {
      {"<StringBundle><String id=\"a\">x</String>", "language load from string error. length:"},
      {"<StringBundle><String id=\"a\">x</Strin></StringBundle>",
       "language load from string error. length:"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!-- nothing -->\n",
       "load language error. root is null"},
      {"", "load language error. root is null"},
  };
  for (const Case& c : cases) {
    testing_support::LogCapture log;
    DownloaderLanguage language;
    EXPECT_FALSE(language.loadLanguage(c.text)) << c.text;
    // A failed load leaves no partial entries behind, not even the String read before the error.
    EXPECT_TRUE(language.texts().empty());
    std::string expectedLength = "length:" + std::to_string(c.text.size()) + ", error:";
    bool found = false;
    for (const auto& line : log.lines()) {
      // rfind with position 0 is a starts-with test on the logged message.
      if (line.function == kLogName && line.message.rfind(c.logStart, 0) == 0) {
        found = true;
        // Only the parse-error message carries the length and the error text, so only those cases
        // check the "length:N, error:" part.
        if (c.logStart.find("length:") != std::string::npos) {
          EXPECT_NE(line.message.find(expectedLength), std::string::npos) << line.message;
        }
      }
    }
    EXPECT_TRUE(found) << c.text << "\n" << log.text();
  }
}

}  // namespace
