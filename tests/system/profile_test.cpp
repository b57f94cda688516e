/*
 * Tests the INI profile functions on a file in a fresh temporary folder: values written with
 * writeString read back unchanged through readString, and deleteKey and deleteSection edit the
 * file. Other tests read files written by hand with CRLF line ends, odd spacing, quotes, duplicate
 * sections, garbage and huge lines, and check how writes reshape such a file. Reads are cut to a
 * buffer counted in characters, writes refuse what cannot be stored, and two processes writing at
 * once must keep every key.
 */
#include "system/profile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;
using utility::profile::deleteKey;
using utility::profile::deleteSection;
using utility::profile::readString;
using utility::profile::writeString;

// Large enough for every value read with it in these tests, so no value is cut.
constexpr std::size_t kBuffer = 1024;

class ProfileTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
  // dir_ is declared first and so is built first; file_ names a file in it that does not exist
  // until a test writes it.
  std::string file_ = dir_.file("data.ini");
};

TEST_F(ProfileTest, WrittenValuesReadBackExactlyUnderAnyCaseOfTheirNames) {
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"3", "/home/用户/模拟器/"},    {"shortcutlist", "王者荣耀|和平精英"}, {"empty", ""},
      {"blanks", "  padded value\t"}, {"quoted", "\"in quotes\""},           {"equals", "a=b=c"},
  };
  for (const auto& c : cases)
    ASSERT_TRUE(writeString(file_, "Setting", c.key, c.value)) << c.key;
  for (const auto& c : cases) {
    // Section and key names match in any letter case, and each value comes back byte for byte,
    // with its blanks, quotes and equals signs kept.
    EXPECT_EQ(readString(file_, "SETTING", c.key, "none", kBuffer), c.value) << c.key;
  }
  // Writing under other letter cases replaces the existing key rather than adding a second one.
  EXPECT_TRUE(writeString(file_, "setting", "SHORTCUTLIST", "新的"));
  EXPECT_EQ(readString(file_, "Setting", "shortcutList", "", kBuffer), "新的");
  EXPECT_EQ(readString(file_, "Setting", "missing", "fallback", kBuffer), "fallback");
  EXPECT_EQ(readString(file_, "other", "3", "fallback", kBuffer), "fallback");
  EXPECT_EQ(readString(dir_.file("absent.ini"), "Setting", "3", "fallback", kBuffer), "fallback");
}

TEST_F(ProfileTest, ReadsWindowsStyleFilesAndRewritesOnlyTheChangedLine) {
  const std::string head =
      "\xEF\xBB\xBF; made by another program\r\n"
      "  [ playerVersion ]  \r\n"
      "  3  =  D:\\kv\\  \r\n"
      "quoted='single'\r\n"
      "keep me as I am\r\n";
  const std::string tail =
      "\r\n"
      "[PLAYERVERSION]\r\n"
      "3=second section loses\r\n"
      "4=only here\r\n"
      "[other]\r\n"
      "x=1";  // no final line end
  writeFile(file_, head + tail);

  // Reading trims the blanks around the section name, the key and the value, and strips the single
  // quotes around 'single'.
  EXPECT_EQ(readString(file_, "playerversion", "3", "", kBuffer), "D:\\kv\\");
  EXPECT_EQ(readString(file_, "playerVersion", "quoted", "", kBuffer), "single");
  // Only the first section matching "playerVersion" in any case counts, so its 3 wins and the 4
  // found only in the second one stays unseen.
  EXPECT_EQ(readString(file_, "playerVersion", "4", "absent", kBuffer), "absent");
  EXPECT_EQ(readString(file_, "other", "x", "", kBuffer), "1");

  ASSERT_TRUE(writeString(file_, "playerVersion", "3", ""));
  ASSERT_TRUE(writeString(file_, "playerVersion", "5", "new"));
  EXPECT_EQ(readFile(file_),
            "\xEF\xBB\xBF; made by another program\n"
            "  [ playerVersion ]  \n"
            "3=\n"
            "quoted='single'\n"
            "5=new\n"
            "keep me as I am\n"
            "\n"
            "[PLAYERVERSION]\n"
            "3=second section loses\n"
            "4=only here\n"
            "[other]\n"
            "x=1\n");
}

TEST_F(ProfileTest, ValuesAreCutToTheBufferInWholeCharacters) {
  ASSERT_TRUE(writeString(file_, "s", "ascii", "abcdef"));
  ASSERT_TRUE(writeString(file_, "s", "chinese", "中文字符"));
  const struct {
    const char* key;
    std::size_t maxChars;
    const char* expected;
  } cases[] =
      {
          {"ascii", 4, "abc"},    {"ascii", 7, "abcdef"}, {"ascii", 1, ""},
          {"ascii", 0, ""},       {"chinese", 3, "中文"}, {"chinese", 5, "中文字符"},
          {"missing", 3, "默认"},  // the default is cut like a value
      };
  // The size counts characters including room for an end: 4 gives the three characters "abc", and
  // 3 gives the two Chinese characters "中文", never a split multi-byte character; 0 and 1 both give
  // an empty string.
  for (const auto& c : cases) {
    EXPECT_EQ(readString(file_, "s", c.key, "默认值", c.maxChars), c.expected)
        << c.key << " " << c.maxChars;
  }
}

TEST_F(ProfileTest, WriteCreatesAMissingFileButNeverItsFolder) {
  const std::string folder = dir_.file("absent");
  EXPECT_FALSE(writeString(folder + "/data.ini", "s", "k", "v"));
  EXPECT_FALSE(std::filesystem::exists(folder));

  EXPECT_TRUE(writeString(file_, "s", "k", "v"));
  // A new file gets just the section header and the key line.
  EXPECT_EQ(readFile(file_), "[s]\nk=v\n");
  EXPECT_EQ(readString(file_, "s", "k", "", kBuffer), "v");
}

TEST_F(ProfileTest, RefusesWhatCannotBeStoredAndLeavesTheFileAlone) {
  ASSERT_TRUE(writeString(file_, "s", "k", "v"));
  const std::string before = readFile(file_);
  EXPECT_FALSE(writeString(file_, "s", "k", "two\nlines"));
  EXPECT_FALSE(writeString(file_, "s", "k", "carriage\rreturn"));
  // The length 8 keeps the NUL inside the string, so the value really holds a NUL byte.
  EXPECT_FALSE(writeString(file_, "s", "k", std::string("nul\0byte", 8)));
  EXPECT_FALSE(writeString(file_, "s", "a=b", "v"));
  // A key that is only blanks and a section name containing ']' are refused like values with line
  // breaks, and the file stays byte for byte as it was.
  EXPECT_FALSE(writeString(file_, "s", "  ", "v"));
  EXPECT_FALSE(writeString(file_, "s]x", "k", "v"));
  EXPECT_EQ(readFile(file_), before);
}

TEST_F(ProfileTest, DeletesKeysAndSectionsWithoutCreatingFiles) {
  writeFile(file_, "[a]\nk=1\nj=2\n; a's comment\n[b]\nk=3\n");
  EXPECT_TRUE(deleteKey(file_, "A", "K"));
  EXPECT_EQ(readFile(file_), "[a]\nj=2\n; a's comment\n[b]\nk=3\n");
  // Deleting a section also removes its remaining keys and the comment line below them, up to the
  // next section header.
  EXPECT_TRUE(deleteSection(file_, "a"));
  EXPECT_EQ(readFile(file_), "[b]\nk=3\n");
  // Deleting a key that is no longer there still reports success.
  EXPECT_TRUE(deleteKey(file_, "a", "k"));

  const std::string absent = dir_.file("absent.ini");
  EXPECT_TRUE(deleteKey(absent, "b", "k"));
  EXPECT_TRUE(deleteSection(absent, "b"));
  EXPECT_FALSE(std::filesystem::exists(absent));
}

TEST_F(ProfileTest, ConcurrentWritersInTwoProcessesLoseNothing) {
  constexpr int kWrites = 200;
  auto writeAll = [&](const char* prefix) {
    bool ok = true;
    for (int i = 0; i < kWrites; ++i) {
      // writeString comes first in the expression so that one failure does not stop later writes
      // from running.
      ok = writeString(file_, "setting", prefix + std::to_string(i), std::to_string(i)) && ok;
    }
    return ok;
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit leaves the child without running the test framework's exit handlers, which belong to the
  // parent.
  if (child == 0)
    _exit(writeAll("child") ? 0 : 1);
  const bool parentOk = writeAll("parent");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(parentOk);

  // All 400 keys must be there, so neither process's write may overwrite one made by the other in
  // between.
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_EQ(readString(file_, "setting", "child" + std::to_string(i), "lost", kBuffer),
              std::to_string(i));
    EXPECT_EQ(readString(file_, "setting", "parent" + std::to_string(i), "lost", kBuffer),
              std::to_string(i));
  }
  // No temporary file is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(ProfileTest, MalformedFilesReadWithoutHarmAndKeepTheirGoodKeys) {
  const std::string huge(10 * 1024 * 1024, 'x');
  // The file mixes a line of 100000 '[' characters, a line with a NUL, bytes that are not UTF-8
  // and a 10 MiB value.
  writeFile(file_, "garbage ][ line\n=no name\n[unclosed\n" + std::string(100000, '[') + "\n[s]\n" +
                       std::string("nul\0in line\n", 12) + "\x01\x02\xff\xfe\n" + "k=v\n" +
                       "[t]\nlong=" + huge + "\nlast=final");
  EXPECT_EQ(readString(file_, "s", "k", "", kBuffer), "v");
  EXPECT_EQ(readString(file_, "t", "last", "", kBuffer), "final");
  // A buffer of 6 leaves five characters of the huge value.
  EXPECT_EQ(readString(file_, "t", "long", "", 6), "xxxxx");

  // A write into such a file keeps the other good keys readable.
  ASSERT_TRUE(writeString(file_, "s", "k", "w"));
  EXPECT_EQ(readString(file_, "s", "k", "", kBuffer), "w");
  EXPECT_EQ(readString(file_, "t", "last", "", kBuffer), "final");
}

TEST_F(ProfileTest, FilesBeyondTheBoundAreIgnoredAndNeverRewritten) {
  writeFile(file_, "[s]\nk=v\n");
  // Growing the file one byte past kMaxFileBytes makes reads fall back to the default and writes
  // fail without changing its size.
  std::filesystem::resize_file(file_, utility::profile::kMaxFileBytes + 1);
  EXPECT_EQ(readString(file_, "s", "k", "default", kBuffer), "default");
  EXPECT_FALSE(writeString(file_, "s", "k", "w"));
  EXPECT_EQ(std::filesystem::file_size(file_), utility::profile::kMaxFileBytes + 1);
}

}  // namespace
