#include "transfer/segment_plan.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/file_util.h"
#include "support/temp_dir.h"
#include "system/file_handle.h"
#include "transfer/download_context.h"
#include "transfer/resume_state.h"

namespace transfer::segment_plan {
namespace {

class FakeStore final : public SegmentCountStore {
 public:
  explicit FakeStore(int stored) : stored_(stored) {}
  int getThreadCount() override { return stored_; }
  void setThreadCount(int count) override {
    stored_ = count;
    ++writes_;
  }
  int stored_;
  int writes_ = 0;
};

TEST(SegmentPlanTest, ThreadCountRule) {
  struct Case {
    int processors;
    int stored;
    int expected;
  };
  const Case cases[] = {
      {1, -1, 2},                         // one processor, nothing stored: the default
      {2, -1, 2}, {16, 4, 4}, {4, 8, 4},  // stored count capped by the processors
      {1, 8, 8},                          // one processor never caps
      {3, 1, 1},  {8, 0, 2},  {8, 9, 2},  // a broken store counts as nothing stored
  };
  for (const Case& c : cases) {
    FakeStore store(c.stored);
    EXPECT_EQ(calcThreadCount(store, c.processors), c.expected)
        << c.processors << " processors, stored " << c.stored;
    EXPECT_EQ(store.stored_, c.expected);
    EXPECT_EQ(store.writes_, 1);
  }
}

TEST(SegmentPlanTest, CutGivesTheRemainderToTheLastSegment) {
  struct Case {
    uint64_t total;
    int count;
    std::vector<Segment> expected;
  };
  const Case cases[] = {
      {10000000, 3, {{0, 0, 3333332}, {1, 3333333, 6666665}, {2, 6666666, 9999999}}},
      {1048576, 1, {{0, 0, 1048575}}},
      {1048583, 2, {{0, 0, 524290}, {1, 524291, 1048582}}},
      // Beyond 4 GiB nothing wraps.
      {6442450944ULL, 2, {{0, 0, 3221225471ULL}, {1, 3221225472ULL, 6442450943ULL}}},
      {1048576, 0, {}},
      {1048576, 9, {}},
      {0, 2, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cutSegments(c.total, c.count), c.expected) << c.total << " in " << c.count;
}

TEST(SegmentPlanTest, CutCoversEveryByteOnce) {
  for (int count = 1; count <= kMaxSegmentCount; ++count) {
    std::vector<Segment> segments = cutSegments(20000003, count);
    ASSERT_EQ(segments.size(), static_cast<size_t>(count));
    uint64_t next = 0;
    for (const Segment& segment : segments) {
      EXPECT_EQ(segment.startPos, next);
      next = segment.endPos + 1;
    }
    EXPECT_EQ(next, 20000003u);
  }
}

TEST(SegmentPlanTest, PartFileRules) {
  EXPECT_EQ(partPath("/dl/setup.run", 0), "/dl/setup.run.part0");
  EXPECT_EQ(partPath("/dl/setup.run", 7), "/dl/setup.run.part7");

  // A 20 MiB segment: parts under 4 MiB or longer than the segment start again.
  const Segment segment{1, 20971520, 41943039};
  const struct {
    uint64_t size;
    PartCheck check;
  } sizes[] = {{0, PartCheck::kContinue},        {1, PartCheck::kTooSmall},
               {4194303, PartCheck::kTooSmall},  {4194304, PartCheck::kContinue},
               {20971520, PartCheck::kContinue}, {20971521, PartCheck::kLongerThanSegment}};
  for (const auto& s : sizes)
    EXPECT_EQ(checkPart(s.size, segment), s.check) << s.size;
  // Part 0 holds the file's first bytes whatever follows them: it is cut back instead.
  EXPECT_EQ(checkPart(20971521, Segment{0, 0, 20971519}), PartCheck::kCutBack);
  EXPECT_EQ(checkPart(20971520, Segment{0, 0, 20971519}), PartCheck::kContinue);
}

// Only the parts a cut names are kept; any other "<target>.part<digits>" holds bytes of no known
// range. Files of other names are left alone.
TEST(SegmentPlanTest, PartFilesOutsideTheCutAreRemoved) {
  testing_support::TempDir dir;
  const std::string target = dir.file("setup.run");
  const struct {
    std::string path;
    bool kept;
  } files[] = {
      {partPath(target, 0), true},         {partPath(target, 7), true},
      {partPath(target, 1), false},        {target + ".part07", false},
      {target + ".partial", true},         {resumeStatePath(target), true},
      {dir.file("other.run.part1"), true},
  };
  for (const auto& f : files)
    testing_support::writeFile(f.path, "x");
  removePartFiles(target, {0, 7});
  for (const auto& f : files)
    EXPECT_EQ(partFileSize(f.path) == 1, f.kept) << f.path;
}

// Parts 1.. are appended to part 0, which becomes the target; the others go only after that.
// A failed append leaves part 0 as it was and no target.
TEST(SegmentPlanTest, MergeAppendsToPartZeroAndRenamesIt) {
  testing_support::TempDir dir;
  const std::string target = dir.file("setup.run");
  const std::string parts[] = {std::string(5000, 'a'), std::string(7000, 'b'), std::string(3, 'c')};
  for (int i = 0; i < 3; ++i)
    testing_support::writeFile(partPath(target, i), parts[i]);
  const MergeCodes codes{-20, -31, -32, "open", "map", "write"};
  int32_t detail = 0;
  EXPECT_EQ(mergeParts(target, 3, codes, "merge", detail), 0);
  EXPECT_EQ(testing_support::readFile(target), parts[0] + parts[1] + parts[2]);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(partFileSize(partPath(target, i)), 0u) << i;

  // Part 2 missing: part 0 is cut back to its own bytes, nothing is renamed.
  std::remove(target.c_str());
  testing_support::writeFile(partPath(target, 0), parts[0]);
  testing_support::writeFile(partPath(target, 1), parts[1]);
  EXPECT_EQ(mergeParts(target, 3, codes, "merge", detail), -31);
  EXPECT_EQ(detail, ENOENT);
  EXPECT_EQ(testing_support::readFile(partPath(target, 0)), parts[0]);
  EXPECT_EQ(testing_support::readFile(partPath(target, 1)), parts[1]);
  EXPECT_EQ(partFileSize(target), 0u);
}

// On a nearly full file system the merge needs room for a few MiB, not for the part it moves:
// 8 + 12 MiB of parts merge on a 26 MiB file system (appending a copy of part 1 would need 32).
// The file system is a tmpfs of the test's own, in user and mount namespaces of a child.
TEST(SegmentPlanTest, MergeFitsWhereACopyOfThePartWouldNot) {
  testing_support::TempDir dir;
  const std::string root = dir.file("small");
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      _exit(77);
    // Files can be made there only by a user and group known inside.
    testing_support::writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    testing_support::writeFile("/proc/self/setgroups", "deny");
    testing_support::writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", root.c_str(), "tmpfs", 0, "size=26m") != 0)
      _exit(77);
    const std::string target = root + "/setup.run";
    std::string parts[2] = {std::string(8 << 20, 'a'), std::string(12 << 20, '\0')};
    for (size_t i = 0; i < parts[1].size(); ++i)
      parts[1][i] = static_cast<char>(i / 4093);
    testing_support::writeFile(partPath(target, 0), parts[0]);
    testing_support::writeFile(partPath(target, 1), parts[1]);
    if (partFileSize(partPath(target, 1)) != parts[1].size())
      _exit(77);
    const MergeCodes codes{-20, -31, -32, "open", "map", "write"};
    int32_t detail = 0;
    if (mergeParts(target, 2, codes, "merge", detail) != 0)
      _exit(1);
    _exit(testing_support::readFile(target) == parts[0] + parts[1] ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no user and mount namespaces here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the merge failed, 2: the target differs";
}

TEST(SegmentPlanTest, RangeContinuesWherePartEnds) {
  const Segment segment{1, 20971520, 41943039};
  EXPECT_FALSE(hasDownloaded(0, segment));
  EXPECT_FALSE(hasDownloaded(5242880, segment));
  EXPECT_TRUE(hasDownloaded(20971520, segment));

  EXPECT_EQ(requestRange(segment, 0), (ByteRange{20971520, 41943039}));
  EXPECT_EQ(requestRange(segment, 5242880), (ByteRange{26214400, 41943039}));
  EXPECT_EQ(rangeText(requestRange(segment, 5242880)), "26214400-41943039");
  EXPECT_EQ(rangeText({4294967296ULL, 6442450943ULL}), "4294967296-6442450943");
}

// Parts are appended after what the target already holds, on one file system (copied in the
// kernel, a few MiB at a time from the part's end) and across two (the mapped write). On one file
// system a writable part gives its bytes up as they are copied; a read-only one is kept.
TEST(SegmentPlanTest, AppendPartKeepsBytesAndOrder) {
  testing_support::TempDir dir;
  std::string part(9 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < part.size(); ++i)
    part[i] = static_cast<char>(i * 131 + i / 4096);
  const std::string partFile = dir.file("p.part1");

  struct Case {
    std::string target;
    bool writablePart;
    // Across file systems some kernels copy in the kernel and others leave it to the mapped write.
    std::optional<uint64_t> partSizeAfter;
  };
  const std::string shm = "/dev/shm/kv-segment-plan-test-" + std::to_string(getpid());
  const Case cases[] = {
      {dir.file("t"), true, 0},
      {dir.file("t"), false, part.size()},
      {shm, true, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.target == shm && access("/dev/shm", W_OK) != 0)
      continue;
    testing_support::writeFile(partFile, part);
    FileHandle target;
    ASSERT_TRUE(target.create(c.target));
    ASSERT_TRUE(target.write("head", 4));
    FileHandle source;
    ASSERT_TRUE(c.writablePart ? source.openForReadWrite(partFile, FileHandle::IfMissing::kFail)
                               : source.openForRead(partFile));
    int error = -1;
    EXPECT_EQ(appendPart(target.fd(), source.fd(), source.size(), error), AppendResult::kAppended);
    EXPECT_EQ(appendPart(target.fd(), source.fd(), 0, error), AppendResult::kAppended);
    ASSERT_TRUE(target.write("tail", 4));
    target.close();
    EXPECT_TRUE(testing_support::readFile(c.target) == "head" + part + "tail") << c.target;
    if (c.partSizeAfter) {
      EXPECT_EQ(partFileSize(partFile), *c.partSizeAfter) << c.target;
    }
    unlink(c.target.c_str());
  }
}

TEST(SegmentPlanTest, AppendPartReportsShortAndFailedWrites) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir.file("p"), std::string(1000, 'x'));
  FileHandle source;
  ASSERT_TRUE(source.openForReadWrite(dir.file("p"), FileHandle::IfMissing::kFail));
  FileHandle target;
  ASSERT_TRUE(target.create(dir.file("t")));
  int error = 0;
  // The part is shorter than promised: nothing of it moves.
  EXPECT_EQ(appendPart(target.fd(), source.fd(), 5000, error), AppendResult::kWriteFailed);
  EXPECT_NE(error, 0);
  EXPECT_EQ(partFileSize(dir.file("p")), 1000u);

  // A target that cannot be written.
  int readOnly = open(dir.file("t").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  error = 0;
  EXPECT_EQ(appendPart(readOnly, source.fd(), 1000, error), AppendResult::kWriteFailed);
  EXPECT_EQ(error, EBADF);
  close(readOnly);
}

TEST(SegmentPlanTest, StoresOfTheContext) {
  SegmentCountStore& memory = memorySegmentCountStore();
  EXPECT_EQ(memory.getThreadCount(), -1);
  memory.setThreadCount(3);
  EXPECT_EQ(&segmentCountStoreFor(DownloadContext{}, true), &memory);
  EXPECT_EQ(segmentCountStoreFor(DownloadContext{}, true).getThreadCount(), 3);
  memory.setThreadCount(-1);

  // No store given: nothing is remembered.
  SegmentCountStore& none = segmentCountStoreFor(DownloadContext{}, false);
  none.setThreadCount(5);
  EXPECT_EQ(none.getThreadCount(), -1);

  FakeStore model(6);
  EXPECT_EQ(segmentCountStoreFor(DownloadContext{&model, nullptr}, false).getThreadCount(), 6);
}

TEST(SegmentPlanTest, ContentRangeIsParsedStrictly) {
  const ContentRange kSome{0, 1048575, true, 2097152};
  const struct {
    const char* value;
    bool ok;
    ContentRange expected;
  } cases[] = {
      {"bytes 0-1048575/2097152", true, kSome},
      {"  Bytes 0-1048575/2097152\t", true, kSome},
      {"bytes 5-9/*", true, {5, 9, false, 0}},
      {"bytes 7-7/8", true, {7, 7, true, 8}},
      {"bytes 18446744073709551614-18446744073709551614/18446744073709551615",
       true,
       {18446744073709551614u, 18446744073709551614u, true, 18446744073709551615u}},
      // Negative numbers that a scanf conversion wraps into range.
      {"bytes -0-1048575/2097152", false, {}},
      {"bytes 0--1/2097152", false, {}},
      {"bytes 0-1048575/-1", false, {}},
      {"bytes +0-1048575/2097152", false, {}},
      // Blanks inside, and junk after the value.
      {"bytes  0-1048575/2097152", false, {}},
      {"bytes 0 -1048575/2097152", false, {}},
      {"bytes 0- 1048575/2097152", false, {}},
      {"bytes 0-1048575/ 2097152", false, {}},
      {"bytes 0-1048575/2097152 junk", false, {}},
      {"bytes 0-1048575/2097152x", false, {}},
      {"bytes 0-1048575/*x", false, {}},
      {"bytes 0-1048575", false, {}},
      {"bytes 0-1048575/", false, {}},
      {"bytes 0x0-1048575/2097152", false, {}},
      // Numbers that overflow, ranges that contradict themselves, other units.
      {"bytes 0-18446744073709551616/*", false, {}},
      {"bytes 9-5/10", false, {}},
      {"bytes 0-10/10", false, {}},
      {"items 0-4/10", false, {}},
      {"bytes0-4/10", false, {}},
      {"bytes */10", false, {}},
      {"", false, {}},
  };
  const ContentRange untouched{1, 2, true, 3};
  for (const auto& c : cases) {
    ContentRange parsed = untouched;
    EXPECT_EQ(parseContentRange(c.value, parsed), c.ok) << "[" << c.value << "]";
    EXPECT_EQ(parsed, c.ok ? c.expected : untouched) << "[" << c.value << "]";
  }
}

}  // namespace
}  // namespace transfer::segment_plan
