/*
 * Exercises FileHandle through write-then-read round trips, read-write opening with and without
 * creation, the behaviour of failed and closed handles, and descriptor flags with move semantics.
 * Each test works in its own TempDir. readAll and contentOf give two separate views of what
 * reached disk: readAll reads through the handle under test, and contentOf reads through
 * std::ifstream, so a handle fault cannot hide itself.
 */
#include "system/file_handle.h"

#include <fcntl.h>

#include <fstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Reads in 4096-byte chunks until read returns 0, which the tests below use for end of file and
// for a closed handle alike.
std::string readAll(FileHandle& file) {
  std::string content;
  char buffer[4096];
  for (size_t got; (got = file.read(buffer, sizeof buffer)) > 0;)
    content.append(buffer, got);
  return content;
}

// Reads the whole file with std::ifstream, never touching FileHandle, so the bytes a handle wrote
// are checked independently.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FileHandleTest, WrittenBytesReadBackWithTheirSize) {
  TempDir dir;
  const std::string path = dir.file("data.bin");
  // 3 MiB plus 17 bytes is 3145745 bytes: readAll makes 768 full 4096-byte reads and then one of
  // 17 bytes, so a lost or repeated last chunk shows.
  std::string payload(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<char>(i * 131);

  FileHandle out;
  ASSERT_TRUE(out.create(path));
  EXPECT_TRUE(out.write(payload.data(), payload.size()));
  out.close();

  FileHandle in;
  ASSERT_TRUE(in.openForRead(path));
  EXPECT_EQ(in.size(), payload.size());
  EXPECT_EQ(readAll(in), payload);
  char byte;
  EXPECT_EQ(in.read(&byte, 1), 0u);  // end of file
  EXPECT_FALSE(in.write("x", 1));    // opened read only
}

TEST(FileHandleTest, ReadWriteOpensExistingOrCreatesOnRequestAndAppendsAfterSeek) {
  TempDir dir;
  const std::string path = dir.file("part.dat");
  FileHandle file;
  // With kFail a missing path must fail and leave the handle closed, not half open.
  EXPECT_FALSE(file.openForReadWrite(path, FileHandle::IfMissing::kFail));
  EXPECT_FALSE(file.isOpen());
  ASSERT_TRUE(file.openForReadWrite(path, FileHandle::IfMissing::kCreate));
  ASSERT_TRUE(file.write("head", 4));
  file.close();

  // A second open of the existing file with kFail must keep the four bytes, not truncate them.
  ASSERT_TRUE(file.openForReadWrite(path, FileHandle::IfMissing::kFail));
  EXPECT_EQ(file.size(), 4u);
  ASSERT_TRUE(file.seekToEnd());
  ASSERT_TRUE(file.write("tail", 4));
  file.close();
  EXPECT_EQ(contentOf(path), "headtail");

  // create on an existing file truncates it, unlike openForReadWrite.
  ASSERT_TRUE(file.create(path));  // starts empty again
  file.close();
  EXPECT_EQ(contentOf(path), "");
}

// A handle that never opened must refuse each operation quietly: fd stays -1, read returns 0,
// write and seekToEnd return false, and closing twice does nothing.
TEST(FileHandleTest, FailuresAndClosedHandles) {
  TempDir dir;
  FileHandle file;
  EXPECT_FALSE(file.openForRead(dir.file("missing")));
  EXPECT_FALSE(file.openForRead(dir.path()));  // a folder is no file
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.fd(), -1);
  char byte;
  EXPECT_EQ(file.read(&byte, 1), 0u);
  EXPECT_FALSE(file.write("x", 1));
  EXPECT_FALSE(file.seekToEnd());
  file.close();
  file.close();
}

// Each of the three ways to open must set FD_CLOEXEC, so no descriptor leaks into a spawned
// program.
TEST(FileHandleTest, EveryOpenIsCloseOnExecAndMovesOwnership) {
  TempDir dir;
  const std::string path = dir.file("f");
  FileHandle created, readWrite, readOnly;
  ASSERT_TRUE(created.create(path));
  ASSERT_TRUE(readWrite.openForReadWrite(path, FileHandle::IfMissing::kFail));
  ASSERT_TRUE(readOnly.openForRead(path));
  for (const FileHandle* file : {&created, &readWrite, &readOnly})
    EXPECT_TRUE(fcntl(file->fd(), F_GETFD) & FD_CLOEXEC);

  const int fd = created.fd();
  FileHandle moved(std::move(created));
  EXPECT_EQ(moved.fd(), fd);
  EXPECT_FALSE(created.isOpen());
  moved = std::move(readOnly);  // closes what `moved` held
  // fcntl fails on the old number only because move assignment closed it and nothing reopened it
  // since.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

}  // namespace
