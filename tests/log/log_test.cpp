/*
 * Tests the logging pieces one by one. LogStream renders a LogStamp, function name, line number
 * and message into one CRLF-ended line, cutting an overlong one at kCapacity on a UTF-8 character
 * boundary. KV_LOG and KV_LOG_AS pass a name reduced by qualifiedFunctionName and a
 * printf-formatted message to the installed hook, where LogCapture collects them. LogWriter
 * appends from many threads to one file, restarts a UTF-16-marked file, keeps only the tail once
 * the file passes cutAt and leaves it at mode 0600, and initLog accepts one process-wide writer
 * only.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.h"
#include "log/log_stream.h"
#include "log/log_writer.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using common::LogStamp;
using common::LogStream;
using common::LogWriter;
using testing_support::LogCapture;
using testing_support::readFile;
using testing_support::writeFile;

// Takes the byte count from each lead byte's high bits: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3,
// 11110xxx 4, and anything else, such as a stray 10xxxxxx continuation byte, is rejected; for
// example 0xE4 >> 4 is 14, so it opens three bytes. A sequence running past the end fails, which
// is what catches a cut through a character.
bool isValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size())
      return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return false;
    i += n;
  }
  return true;
}

// Expected layout: month-day, tab, time with three-digit milliseconds, tab, thread id zero-padded
// to at least four digits (12 becomes 0012, 1234567 stays whole), tab, function, tab, "(line):"
// and the message, then CRLF; multibyte text passes through unchanged and an empty message still
// yields "(2):" and CRLF.
TEST(LogStreamTest, LineLayout) {
  LogStamp stamp;
  stamp.month = 3;
  stamp.day = 7;
  stamp.hour = 9;
  stamp.minute = 5;
  stamp.second = 1;
  stamp.millisecond = 42;
  struct Case {
    long thread;
    const char* function;
    int line;
    std::string message;
    std::string expected;
  } cases[] = {
      {12, "QXDownloaderModel::init", 88, "start",
       "03-07\t09:05:01.042\t0012\tQXDownloaderModel::init\t(88):start\r\n"},
      {1234567, "utility::ufile::makeDir", 7, "make dir failed! error = 13.",
       "03-07\t09:05:01.042\t1234567\tutility::ufile::makeDir\t(7):make dir failed! error = "
       "13.\r\n"},
      {5, "QXDownloaderImpl::entrance", 1, "安装目录 /home/用户/kvqcdrop/Korvane9/",
       "03-07\t09:05:01.042\t0005\tQXDownloaderImpl::entrance\t(1):安装目录 "
       "/home/用户/kvqcdrop/Korvane9/\r\n"},
      {5, "f", 2, "", "03-07\t09:05:01.042\t0005\tf\t(2):\r\n"},
  };
  for (const Case& c : cases) {
    stamp.thread = c.thread;
    LogStream stream;
    ASSERT_TRUE(stream.format(stamp, c.function, c.line, c.message));
    EXPECT_EQ(stream.view(), c.expected);
  }
}

TEST(LogStreamTest, OverlongMessageIsCutOnCharacterBoundary) {
  // 3-byte characters placed so that the buffer limit falls inside one of them.
  for (size_t offset = 0; offset < 3; ++offset) {
    std::string message(offset, 'x');
    while (message.size() < 3 * LogStream::kCapacity)
      message += "下";
    LogStream stream;
    ASSERT_TRUE(stream.format(LogStamp::now(), "Cut::test", 1, message));
    std::string line(stream.view());
    EXPECT_LE(line.size(), LogStream::kCapacity);
    EXPECT_GT(line.size(), LogStream::kCapacity - 4);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_TRUE(isValidUtf8(line));
  }
}

namespace names {
// A member function, a lambda inside a static member, and a member of a class template whose
// argument holds commas and angle brackets: the expectations report the lambda as its enclosing
// function and drop the template arguments.
struct Widget {
  void paint() { KV_LOG("painted %d", 3); }
  static void make() {
    auto inner = [] { KV_LOG("from lambda"); };
    inner();
  }
};
template <typename T>
struct Holder {
  void run() { KV_LOG("held"); }
};
}  // namespace names

TEST(WriteLogTest, HookReceivesQualifiedNameAndFormattedMessage) {
  LogCapture capture;
  names::Widget().paint();
  names::Widget::make();
  names::Holder<std::map<int, std::string>>().run();
  KV_LOG_AS("utility::RegKey::RegRead", "m_hKey is null, query reg = %s", "InstallDir");
  // With the hook cleared the next KV_LOG reaches nobody, which is why exactly four lines are
  // captured.
  common::setLogHook(nullptr);
  KV_LOG("not delivered");
  const std::vector<LogCapture::Line> captured = capture.lines();
  ASSERT_EQ(captured.size(), 4u);
  EXPECT_EQ(captured[0].function, "names::Widget::paint");
  EXPECT_EQ(captured[0].message, "painted 3");
  EXPECT_EQ(captured[1].function, "names::Widget::make");
  EXPECT_EQ(captured[2].function, "names::Holder::run");
  EXPECT_EQ(captured[3].function, "utility::RegKey::RegRead");
}

TEST(WriteLogTest, OverlongFormattedMessageIsCutNotOverrun) {
  LogCapture capture;
  std::string huge;
  // About 40,000 bytes of three-byte characters go through "%s", so the cut happens while
  // formatting; the captured message must land within eight bytes below kCapacity and stay valid
  // UTF-8.
  while (huge.size() < 40000)
    huge += "路径";
  KV_LOG("%s", huge.c_str());
  const std::vector<LogCapture::Line> captured = capture.lines();
  ASSERT_EQ(captured.size(), 1u);
  const std::string& message = captured[0].message;
  EXPECT_LE(message.size(), LogStream::kCapacity);
  EXPECT_GT(message.size(), LogStream::kCapacity - 8);
  EXPECT_TRUE(isValidUtf8(message));
}

// Return types, static, parameter lists, const, lambda suffixes, template arguments, "[with ...]"
// clauses and both spellings of the anonymous namespace are stripped, while operator() and
// operator< keep their own brackets.
TEST(QualifiedFunctionNameTest, Table) {
  struct Case {
    const char* pretty;
    const char* expected;
  } cases[] = {
      {"int main()", "main"},
      {"void utility::RegKey::RegRead(const char*, std::string&)", "utility::RegKey::RegRead"},
      {"static void KVReporter::flush()", "KVReporter::flush"},
      {"QXDownloaderModel::init(const std::string&)::<lambda()>", "QXDownloaderModel::init"},
      {"void FunctionRunable<F>::run() [with F = main()::<lambda()>]", "FunctionRunable::run"},
      {"std::map<int, std::vector<int> > a::b(int)", "a::b"},
      {"void {anonymous}::helper()", "helper"},
      {"void utility::(anonymous namespace)::helper(int)", "utility::helper"},
      {"bool Foo::operator()(int) const", "Foo::operator()"},
      {"bool Foo::operator<(const Foo&) const", "Foo::operator<"},
      {"common::LogWriter::LogWriter(std::string, Options)", "common::LogWriter::LogWriter"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(common::qualifiedFunctionName(c.pretty), c.expected) << c.pretty;
}

// Eight threads each format 2,000 lines into their own LogStream and append them to one shared
// writer; on reading back a torn or interleaved line fails the regex, each thread's numbers must
// run 0, 1, 2 in order, and the total must be 16,000, so none is lost.
TEST(LogWriterTest, ConcurrentWritersLoseAndTearNothing) {
  testing_support::TempDir dir;
  const std::string path = dir.file("downloader.log");
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  {
    LogWriter::Options options;
    options.threshold = 16 << 20;  // keep the whole burst below the refusal threshold
    LogWriter writer(path, options);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, t] {
        LogStream stream;
        for (int i = 0; i < kLines; ++i) {
          // The thread index is passed as the line number, so the parenthesised number must equal
          // the thread in the text; with eight threads it is one digit, as (\d) expects.
          stream.format(LogStamp::now(), "Writer::run", t,
                        "thread " + std::to_string(t) + " line " + std::to_string(i) + " 日志 " +
                            std::string(i % 97, 'z'));
          ASSERT_TRUE(writer.append(stream.view()));
        }
      });
    }
    for (auto& thread : threads)
      thread.join();
    ASSERT_TRUE(writer.flush(std::chrono::seconds(20)));
  }
  std::istringstream in(readFile(path));
  const std::regex shape(
      R"(\d\d-\d\d\t\d\d:\d\d:\d\d\.\d{3}\t\d{4,}\tWriter::run\t\((\d)\):thread (\d) line (\d+) 日志 (z*)\r)");
  std::vector<int> next(kThreads, 0);
  std::string line;
  int total = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    int t = std::stoi(m[2]);
    int i = std::stoi(m[3]);
    EXPECT_EQ(std::stoi(m[1]), t);
    EXPECT_EQ(i, next[t]) << "lines of one thread stay in order";
    EXPECT_EQ(m[4].length(), static_cast<size_t>(i % 97));
    next[t] = i + 1;
    ++total;
  }
  EXPECT_EQ(total, kThreads * kLines);
}

TEST(LogWriterTest, Utf16MarkedFileStartsAfresh) {
  testing_support::TempDir dir;
  const std::string path = dir.file("downloader.log");
  // A byte-order mark FF FE followed by "old" in UTF-16LE, eight bytes in all; the file must hold
  // only the new line afterwards, under the same path.
  writeFile(path, std::string("\xFF\xFE"
                              "o\0l\0d\0",
                              8));
  {
    LogWriter writer(path);
    writer.append("new line\r\n");
    ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
    EXPECT_EQ(writer.filePath(), path);
  }
  EXPECT_EQ(readFile(path), "new line\r\n");
}

TEST(LogWriterTest, Utf16MarkedFileStartedAfreshIsStillCutAtItsLimit) {
  testing_support::TempDir dir;
  const std::string path = dir.file("downloader.log");
  writeFile(path, std::string("\xFF\xFE"
                              "o\0l\0d\0",
                              8));
  LogWriter::Options options;
  options.cutAt = 1000;
  options.keep = 100;
  // One 1,200-byte line takes the restarted file past cutAt 1000, so only its last 100 bytes
  // remain: the restart does not skip the size check.
  const std::string line = std::string(1198, 'x') + "\r\n";
  {
    LogWriter writer(path, options);
    writer.append(line);
    ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
  }
  EXPECT_EQ(readFile(path), line.substr(line.size() - 100));
}

// The log holds the device id.
TEST(LogWriterTest, FileIsReadableByItsUserOnly) {
  const struct {
    const char* what;
    std::string content;  // empty: no file before
  } cases[] = {
      {"new", ""},
      {"existing, readable by all", "old\r\n"},
      {"old UTF-16, readable by all", std::string("\xFF\xFEo\0", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    const std::string path = dir.file("downloader.log");
    if (!c.content.empty()) {
      writeFile(path, c.content);
      // Made readable by all first, so the mode check covers an existing file being tightened, not
      // only a new one.
      ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    }
    {
      LogWriter writer(path);
      writer.append("line\r\n");
      ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST(LogWriterTest, ExistingLogIsAppendedTo) {
  testing_support::TempDir dir;
  const std::string path = dir.file("downloader.log");
  writeFile(path, "old\r\n");
  {
    LogWriter writer(path);
    writer.append("new\r\n");
    ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
  }
  EXPECT_EQ(readFile(path), "old\r\nnew\r\n");
}

TEST(LogWriterTest, FileAtLimitKeepsItsTailAndContinuesAfterIt) {
  testing_support::TempDir dir;
  const std::string path = dir.file("downloader.log");
  LogWriter::Options options;
  options.cutAt = 64 * 1024;
  options.keep = 16 * 1024;
  options.threshold = 1 << 20;
  std::string expected;
  {
    LogWriter writer(path, options);
    // Lines of 100 bytes; flush each 100 so the writer sees the file grow past the limit.
    for (int i = 0; i < 700; ++i) {
      char line[101];
      // %-97d left-justifies the number in 97 characters before CR LF, so the first 99 bytes plus
      // one more LF make each line exactly 100 bytes.
      snprintf(line, sizeof line, "%-97d\r\n", i);
      writer.append(std::string(line, 99) + "\n");
      expected += std::string(line, 99) + "\n";
      if (i % 100 == 99) {
        ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
      }
    }
  }
  // 70,000 bytes: the batch that crossed 65,536 (lines 600..699 make it 70,000) left only the
  // last 16 KiB, and nothing followed.
  std::string content = readFile(path);
  // Six flushes leave 60,000 bytes, below 65,536, so nothing is cut until the seventh batch
  // reaches 70,000 and only its last 16,384 bytes stay.
  ASSERT_EQ(content.size(), options.keep);
  EXPECT_EQ(content, expected.substr(expected.size() - options.keep));
}

TEST(LogWriterTest, LinesAfterCutFollowTheKeptTail) {
  testing_support::TempDir dir;
  const std::string path = dir.file("downloader.log");
  writeFile(path, std::string(10000, 'a') + std::string(1000, 'b'));
  LogWriter::Options options;
  options.cutAt = 10500;
  options.keep = 1500;
  {
    LogWriter writer(path, options);
    writer.append("cut now\r\n");
    ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
    writer.append("after\r\n");
    ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
  }
  std::string tail = (std::string(10000, 'a') + std::string(1000, 'b') + "cut now\r\n");
  // The 11,000 bytes already exceed cutAt 10,500; the first flush adds "cut now" (9 bytes, 11,009
  // in all) and keeps the last 1,500: 491 'a', 1,000 'b' and "cut now\r\n". The second line then
  // follows that tail with no further cut.
  EXPECT_EQ(readFile(path), tail.substr(tail.size() - 1500) + "after\r\n");
}

TEST(InitLogTest, OneProcessWideWriterOnly) {
  testing_support::TempDir dir;
  // An empty path is refused, the first real path is taken, and a second call is refused without
  // creating other.log, as the access check at the end confirms.
  EXPECT_FALSE(common::initLog(""));
  ASSERT_TRUE(common::initLog(dir.file("downloader.log")));
  EXPECT_FALSE(common::initLog(dir.file("other.log")));
  // Routes KV_LOG into the process-wide writer; cleared after the flush so later KV_LOG calls stop
  // reaching this file.
  common::setLogHook(common::defaultLogHook);
  KV_LOG("downloader start. version is : %s", "26.06.22");
  ASSERT_TRUE(common::flushLog(std::chrono::seconds(10)));
  common::setLogHook(nullptr);
  std::string content = readFile(dir.file("downloader.log"));
  // gtest compiles the test body as TestBody of a generated class, so that qualified name appears
  // in the line.
  EXPECT_NE(content.find("\tInitLogTest_OneProcessWideWriterOnly_Test::TestBody\t("),
            std::string::npos)
      << content;
  EXPECT_NE(content.find("):downloader start. version is : 26.06.22\r\n"), std::string::npos);
  EXPECT_EQ(access(dir.file("other.log").c_str(), F_OK), -1);
}

}  // namespace
