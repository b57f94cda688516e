/*
 * Tests SkinResources and SkinArchive against a temporary folder and small 7z archives that make7z
 * builds in memory. initSkin takes the executable folder and the archive bytes. readResource then
 * prefers a non-empty file under the folder's skin/ over the archive entry of the same name, and
 * getText falls back to the key itself. The parameterised cases pin down which copy of
 * multi_language.tsv the language table is read from, including the 4 MiB limit on the disk copy.
 * The last test checks the archive's own limits on entry size and damaged input.
 */
#include "ui/skin_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "support/file_util.h"
#include "support/temp_dir.h"
#include "ui/seven_zip_fixture.h"

namespace {

using testing_support::make7z;
using testing_support::TempDir;
using testing_support::writeFile;
using ui::SkinResources;

// The two header rows name the language columns en_US and zh_CN. The chosen language is zh_CN, so
// a row's fourth field is the text returned.
const std::string kTableHeader =
    "Code\tlanguage_code\ten_US\tzh_CN\nLanguage\tlanguage_name\tEnglish\t简体中文\n";

// For example, tableWithPrompt("x") appends the row "Window\tprompt\tNotice\tx" after the header.
std::string tableWithPrompt(const std::string& text) {
  return kTableHeader + "Window\tprompt\tNotice\t" + text + "\n";
}

class SkinResourcesTest : public testing::Test {
 protected:
  // Creates skin/common inside each test's own temporary folder before any file is written under
  // skin/.
  void SetUp() override { std::filesystem::create_directories(dir_.file("skin/common")); }
  // Ends in a slash; resourcePath is this plus "skin/".
  std::string executableFolder() const { return dir_.path() + "/"; }
  std::string skinFile(const std::string& name) const { return dir_.file("skin/" + name); }

  TempDir dir_;
};

TEST_F(SkinResourcesTest, InitSkinSetsFolderAndLanguage) {
  SkinResources resources;
  resources.initSkin({executableFolder(), {}});
  EXPECT_EQ(resources.resourcePath(), executableFolder() + "skin/");
  EXPECT_EQ(resources.language(), "zh_CN");
  EXPECT_EQ(resources.archive().size(), 0u);
  // With no table loaded, getText returns the key unchanged.
  EXPECT_EQ(resources.getText("prompt"), "prompt");
}

TEST_F(SkinResourcesTest, DiskFileOverridesArchiveEntry) {
  std::string archive = make7z({{"mainframe.xml", "packed"}, {"common/x.png", "packed png"}});
  ASSERT_FALSE(archive.empty());
  writeFile(skinFile("mainframe.xml"), "on disk");
  // An empty file on disk does not hide the archive copy of a skin file. The TableSource cases
  // below show the language table follows a different rule.
  writeFile(skinFile("common/x.png"), "");  // an empty file does not override
  writeFile(dir_.file("outside.xml"), "absolute");
  SkinResources resources;
  resources.initSkin({executableFolder(), archive});

  EXPECT_EQ(resources.readResource("mainframe.xml"), "on disk");
  EXPECT_EQ(resources.readResource("common/x.png"), "packed png");
  // A backslash in the name resolves to the same archive entry as a forward slash.
  EXPECT_EQ(resources.readResource("common\\x.png"), "packed png");
  EXPECT_EQ(resources.readResource("missing.png"), "");
  EXPECT_EQ(resources.readResource(dir_.file("outside.xml")), "absolute");
  // Absolute names never fall back to the archive.
  EXPECT_EQ(resources.readResource("/mainframe.xml"), "");

  // After the disk file is removed, the archive copy is served again, so the disk is consulted on
  // each read.
  std::filesystem::remove(skinFile("mainframe.xml"));
  EXPECT_EQ(resources.readResource("mainframe.xml"), "packed");
}

TEST_F(SkinResourcesTest, WithoutArchiveOnlyTheDiskServes) {
  writeFile(skinFile("mainframe.xml"), "on disk");
  SkinResources resources;
  resources.initSkin({executableFolder(), {}});
  EXPECT_EQ(resources.readResource("mainframe.xml"), "on disk");
  EXPECT_EQ(resources.readResource("downloaderbox.xml"), "");
}

struct TableSourceCase {
  const char* what;
  std::optional<std::string> onDisk;
  std::string inArchive;
  std::string expectedPrompt;
};

void PrintTo(const TableSourceCase& c, std::ostream* os) {
  *os << c.what;
}

class TableSource : public SkinResourcesTest,
                    public testing::WithParamInterface<TableSourceCase> {};

TEST_P(TableSource, PicksDiskOrArchiveCopy) {
  const TableSourceCase& c = GetParam();
  if (c.onDisk)
    writeFile(skinFile("multi_language.tsv"), *c.onDisk);
  std::string archive = make7z({{"multi_language.tsv", c.inArchive}, {"other.xml", "x"}});
  SkinResources resources;
  resources.initSkin({executableFolder(), archive});
  EXPECT_EQ(resources.getText("prompt"), c.expectedPrompt);
}

// Pads the table with newlines to exactly `size` bytes. For example, 4u << 20 is 4,194,304 bytes,
// the largest disk table still read.
std::string tableOfSize(size_t size) {
  std::string table = tableWithPrompt("磁盘");
  table.resize(size, '\n');
  return table;
}

INSTANTIATE_TEST_SUITE_P(
    Rules,
    TableSource,
    testing::Values(
        TableSourceCase{"disk copy wins", tableWithPrompt("磁盘"), tableWithPrompt("归档"), "磁盘"},
        TableSourceCase{"archive copy without a disk file", std::nullopt, tableWithPrompt("归档"),
                        "归档"},
        TableSourceCase{"disk file of exactly 4 MiB is read", tableOfSize(4u << 20),
                        tableWithPrompt("归档"), "磁盘"},
        TableSourceCase{"disk file over 4 MiB hides the archive copy", tableOfSize((4u << 20) + 1),
                        tableWithPrompt("归档"), "prompt"},
        TableSourceCase{"empty disk file hides the archive copy", std::string(),
                        tableWithPrompt("归档"), "prompt"},
        TableSourceCase{"bad header rows load nothing", std::nullopt,
                        "Code\tcode\nLanguage\tlanguage_name\nWindow\tprompt\tx\tx\n", "prompt"}),
    [](const testing::TestParamInfo<TableSourceCase>& info) {
      // Cases are named by index because the readable labels contain spaces.
      return "Case" + std::to_string(info.index);
    });

// An entry of kMaxEntryBytes + 1 bytes is dropped while the other entries load. Names are
// case-sensitive. A failed load leaves size 0, and a half-length archive also fails.
TEST(SkinArchiveTest, RefusesOversizedEntriesAndDamagedArchives) {
  std::string big(ui::SkinArchive::kMaxEntryBytes + 1, '\0');
  std::string archive =
      make7z({{"big.bin", big}, {"small.xml", "kept"}, {"dir/x.png", "png"}}, "deflate");
  ASSERT_FALSE(archive.empty());
  ui::SkinArchive skin;
  EXPECT_TRUE(skin.load(archive));
  EXPECT_EQ(skin.find("big.bin"), nullptr);
  ASSERT_NE(skin.find("small.xml"), nullptr);
  EXPECT_EQ(*skin.find("small.xml"), "kept");
  ASSERT_NE(skin.find("dir/x.png"), nullptr);
  EXPECT_EQ(skin.find("DIR/x.png"), nullptr);

  EXPECT_FALSE(skin.load("7z? not really an archive"));
  EXPECT_EQ(skin.size(), 0u);
  EXPECT_FALSE(skin.load(archive.substr(0, archive.size() / 2)));
}

}  // namespace
