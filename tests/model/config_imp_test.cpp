/*
 * Tests ConfigImp's lookups for each edition code and region: product name, install subfolder,
 * registry key, shortcut name, installer URL, language file, package file name, site URLs and the
 * mapping from file-name tokens to edition codes. Each fixture test writes INI text to a temporary
 * settings.ini and loads it, so the host, site and shortcut values come from real Settings
 * parsing. The cn table is checked row by row through setEditionCode on a single ConfigImp, which
 * shows that each lookup follows the current code and not the one present at construction.
 */
#include "model/config_imp.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_util.h"
#include "support/temp_dir.h"
#include "system/settings.h"

namespace {

// One expected row of the cn lookup, keyed by edition code; installerPath is only the part after
// the release host, which comes from the [hosts] section of the settings.
struct EditionRow {
  int code;
  const char* productName;
  const char* installSubfolder;
  const char* registryKey;
  const char* shortcutName;
  const char* installerPath;
};

// Codes outside 0..5 look up like 0.
const EditionRow kCnRows[] = {
    {0, "Korvane3", "tenwhirl/Korvane3/", "Software\\Orlent2\\qxplayer", "",
     "/download/release/kvinst3.0.exe"},
    {1, "Korvane4", "tenwhirl/Korvane4/", "Software\\tenwhirl\\Korvane", "Korvane模拟器.desktop",
     "/download/release/kvinst4.0.exe"},
    {2, "Korvane64", "tenwhirl/Korvane64/", "Software\\tenwhirl\\Korvane64",
     "Korvane模拟器64.desktop", "/download/release/kvinst64.exe"},
    {3, "Korvane9", "kvqcdrop/Korvane9/", "Software\\kvqcdrop\\Korvane9", "Korvane模拟器9.desktop",
     "/download/release/kvinst9.0.exe"},
    {4, "Korvane4", "tenwhirl/Korvane4/", "Software\\tenwhirl\\Korvane", "Korvane模拟器5.desktop",
     "/download/release/kvinst5.0.exe"},
    {5, "Korvane64", "tenwhirl/Korvane64/", "Software\\tenwhirl\\Korvane64",
     "Korvane模拟器64.desktop", "/download/release/kvinst5(64).exe"},
    {6, "Korvane3", "tenwhirl/Korvane3/", "Software\\Orlent2\\qxplayer", "",
     "/download/release/kvinst3.0.exe"},
    {-1, "Korvane3", "tenwhirl/Korvane3/", "Software\\Orlent2\\qxplayer", "",
     "/download/release/kvinst3.0.exe"},
};

// Gives each test its own temporary folder, so settings.ini from one test is never seen by
// another.
class ConfigImpTest : public testing::Test {
 protected:
  // Settings from an INI text, as the product reads its settings file.
  utility::Settings settingsOf(const std::string& ini) {
    // The file is always written before it is loaded, so the kReport policy for a missing file
    // does not come into play in these tests.
    testing_support::writeFile(temp_.file("settings.ini"), ini);
    return utility::Settings::load(temp_.file("settings.ini"),
                                   utility::Settings::MissingFile::kReport);
  }

  // Keeps settings.ini alive for the whole test, since the file path is reused by every settingsOf
  // call.
  testing_support::TempDir temp_;
};

TEST_F(ConfigImpTest, EditionTableForRegionCn) {
  const utility::Settings settings = settingsOf("[hosts]\nrelease = https://release.test:8443\n");
  ConfigImp config("cn", settings);
  // A freshly built cn config starts at edition code 3 before any setEditionCode call.
  EXPECT_EQ(config.editionCode(), 3);
  for (const EditionRow& row : kCnRows) {
    // Tags each failure with the row's code, which matters for codes 6 and -1, whose rows repeat
    // those of code 0.
    SCOPED_TRACE(row.code);
    config.setEditionCode(row.code);
    EXPECT_EQ(config.productName(), row.productName);
    EXPECT_EQ(config.installSubfolder(), row.installSubfolder);
    EXPECT_EQ(config.registryKey(), row.registryKey);
    EXPECT_EQ(config.shortcutName(), row.shortcutName);
    EXPECT_EQ(config.defaultInstallerUrl(),
              std::string("https://release.test:8443") + row.installerPath);
    // The language file depends on the region alone and stays the same for every edition.
    EXPECT_EQ(config.languageFile(), "language/downloader_cn.xml");
  }
  EXPECT_EQ(ConfigImp::productWord(), "Korvane");
}

TEST_F(ConfigImpTest, OtherRegionsChangeNameFolderLanguageAndPrefix) {
  // A default Settings has no hosts or sites, which is enough here because none of the checked
  // values read them.
  const utility::Settings settings;
  const struct {
    int code;
    const char* productName;
  } rows[] = {{0, "Korvane3.0"}, {1, "Korvane4.0"}, {2, "Korvane64"},
              {3, "Korvane9"},   {4, "Korvane3.0"}, {5, "Korvane3.0"}};
  // Outside cn, codes 4 and 5 give "Korvane3.0", unlike the cn rows, and 0 and 1 carry a ".0"
  // suffix.
  ConfigImp tw("tw", settings);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    tw.setEditionCode(row.code);
    EXPECT_EQ(tw.productName(), row.productName);
    // The subfolder is built from the name, e.g. "Korvane/Korvane9/" for code 3, instead of coming
    // from a table.
    EXPECT_EQ(tw.installSubfolder(), std::string("Korvane/") + row.productName + "/");
  }
  tw.setEditionCode(4);
  // For tw edition 4 the registry key is the same as in cn's row for code 4.
  EXPECT_EQ(tw.registryKey(), "Software\\tenwhirl\\Korvane");
  EXPECT_EQ(tw.languageFile(), "language/downloader_tw.xml");
  EXPECT_EQ(ConfigImp("jp", settings).languageFile(), "language/downloader_jp.xml");
  // Any region other than cn, tw and jp, including the empty one, falls back to the en file.
  EXPECT_EQ(ConfigImp("de", settings).languageFile(), "language/downloader_en.xml");
  EXPECT_EQ(ConfigImp("", settings).languageFile(), "language/downloader_en.xml");

  // tw uses the prefix "Korvane_" and cn uses "kvinst_"; the folder gets exactly one '/' whether
  // or not it already ends with one, and an empty version still yields "kvinst_.exe".
  EXPECT_EQ(tw.packageFilePath("/opt/kv", "0900051700"), "/opt/kv/Korvane_0900051700.exe");
  ConfigImp cn("cn", settings);
  EXPECT_EQ(cn.packageFilePath("/opt/kv/", "0900051700"), "/opt/kv/kvinst_0900051700.exe");
  EXPECT_EQ(cn.packageFilePath("/opt/kv", ""), "/opt/kv/kvinst_.exe");
}

TEST_F(ConfigImpTest, SitesAndEditionZeroLauncherComeFromSettings) {
  // The cn, fa and intl sites are set, plus a [profile] override for edition 0's launcher name.
  const utility::Settings settings = settingsOf(
      "[sites]\ncn = http://cn.site.test/\nfa = https://fa.site.test/\nintl = https://intl.test/\n"
      "[profile]\nshortcut_edition0 = Korvane3.desktop\n");
  ConfigImp config("cn", settings);
  EXPECT_EQ(config.siteUrl("cn"), "http://cn.site.test/");
  EXPECT_EQ(config.siteUrl("fa"), "https://fa.site.test/");
  // A region with no entry of its own, here "de", gets the intl URL.
  EXPECT_EQ(config.siteUrl("de"), "https://intl.test/");
  EXPECT_EQ(config.siteUrl("intl"), "https://intl.test/");
  config.setEditionCode(0);
  // Edition 0 has an empty name in the table, so the [profile] value is used for it.
  EXPECT_EQ(config.shortcutName(), "Korvane3.desktop");
  config.setEditionCode(3);
  // Edition 3 keeps its table name even though the profile has an entry for edition 0.
  EXPECT_EQ(config.shortcutName(), "Korvane模拟器9.desktop");
}

// Matching is exact and case-sensitive: a longer token, a shorter one, upper case, a missing ')'
// and the empty string all give no value.
TEST(ConfigImpTokenTest, TypeTokensMatchExactly) {
  EXPECT_EQ(ConfigImp::editionCodeForToken("korvane3"), 0);
  EXPECT_EQ(ConfigImp::editionCodeForToken("korvane4"), 1);
  EXPECT_EQ(ConfigImp::editionCodeForToken("korvane64"), 2);
  EXPECT_EQ(ConfigImp::editionCodeForToken("korvane9"), 3);
  EXPECT_EQ(ConfigImp::editionCodeForToken("korvane5"), 4);
  EXPECT_EQ(ConfigImp::editionCodeForToken("korvane5(64)"), 5);
  for (const char* other : {"korvane64x", "korvane", "KORVANE9", "korvane5(64", ""})
    EXPECT_FALSE(ConfigImp::editionCodeForToken(other).has_value()) << other;
}

}  // namespace
