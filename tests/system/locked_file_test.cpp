/*
 * Checks readFileBounded, which returns a FileContent holding either the file's bytes or an errno
 * value, against regular files, an empty file, a fifo, a folder and files of /proc. The bound is
 * inclusive: a file exactly maxBytes long is read whole, and a file one byte over gives EFBIG with
 * empty content.
 */
#include "system/locked_file.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using utility::readFileBounded;

TEST(ReadFileBoundedTest, ReadsRegularFilesUpToTheBoundAndRefusesTheRest) {
  TempDir dir;
  const std::string big(100000, 'x');
  testing_support::writeFile(dir.file("big"), big);
  testing_support::writeFile(dir.file("empty"), "");
  // The fifo has no writer, so any read that waited on it would hang this test.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    std::size_t maxBytes;
    int error;
    std::string content;
  } cases[] = {
      {dir.file("big"), big.size(), 0, big},        {dir.file("big"), SIZE_MAX, 0, big},
      {dir.file("big"), big.size() - 1, EFBIG, ""}, {dir.file("empty"), 0, 0, ""},
      {dir.file("missing"), 10, ENOENT, ""},        {dir.path(), 10, EINVAL, ""},
      {dir.file("fifo"), 10, EINVAL, ""},  // never waits for a writer
  };
  for (const auto& c : cases) {
    const utility::FileContent file = readFileBounded(c.path, c.maxBytes);
    EXPECT_EQ(file.error, c.error) << c.path << " / " << c.maxBytes;
    EXPECT_EQ(file.content, c.content) << c.path << " / " << c.maxBytes;
  }
}

// Files of /proc report a size of 0 whatever they hold.
TEST(ReadFileBoundedTest, ReadsProcFilesToTheirEnd) {
  const utility::FileContent status = readFileBounded("/proc/self/status", 1u << 20);
  ASSERT_EQ(status.error, 0);
  EXPECT_EQ(status.content.rfind("Name:", 0), 0u);
  // The same file with a bound of 100 is refused, so the bound still applies when the reported
  // size is 0.
  EXPECT_EQ(readFileBounded("/proc/self/status", 100).error, EFBIG);

  // Many pages: every mapping's block ends with its VmFlags line.
  const utility::FileContent smaps = readFileBounded("/proc/self/smaps", 64u << 20);
  ASSERT_EQ(smaps.error, 0);
  EXPECT_GT(smaps.content.size(), 16384u);
  // The content ends with a newline, so searching back from size minus 2 finds the newline before
  // the last line, and adding 1 gives that line's start.
  const size_t lastLine = smaps.content.rfind('\n', smaps.content.size() - 2) + 1;
  EXPECT_EQ(smaps.content.compare(lastLine, 8, "VmFlags:"), 0) << smaps.content.substr(lastLine);
}

}  // namespace
