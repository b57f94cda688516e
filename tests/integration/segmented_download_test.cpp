// What both segmented downloaders get from their one driver, run through each public class
// against kv-services: the percent stays at or under 100 through a retry pass, a file replaced on
// the server restarts the download and it ends exact, parts without their own resume state are
// discarded, and a merge cut short between its append and its rename resumes exact.
#include <gtest/gtest.h>

#include <glib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "transfer/download_context.h"
#include "transfer/mul_curl_downloader.h"
#include "transfer/mul_http_downloader.h"
#include "transfer/resume_state.h"
#include "transfer/ui_task_dispatcher.h"

namespace {

using testing_support::KvServices;
using testing_support::LoggedRequest;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::writeFile;

constexpr uint64_t kMiB = 1048576;
// Two segments of 12 MiB: a first run whose every body is cut after 5 MiB leaves 10 MiB in each.
constexpr uint64_t kSize = 24 * kMiB;
constexpr uint64_t kHalf = kSize / 2;
constexpr char kCutEveryBody[] = R"({"method":"GET","range":"present","truncate_after":5242880})";

class TwoSegments final : public transfer::SegmentCountStore {
 public:
  int getThreadCount() override { return 2; }
  void setThreadCount(int) override {}
};

// One download through either public class.
struct Outcome {
  bool ok = false;
  int32_t code = 0;
  int32_t detail = 0;
  transfer::FailureCause cause;
};

template <typename Downloader>
Outcome runWith(const std::string& url,
                const std::string& target,
                bool resume,
                transfer::DownloadContext context,
                transfer::SegmentProgressCallback progress,
                std::vector<std::string> mirrors) {
  Downloader downloader(std::move(context));
  downloader.progressCallback = std::move(progress);
  downloader.mirrors = std::move(mirrors);
  Outcome run;
  run.ok = downloader.downloadFile(url, target, resume, run.code, run.detail);
  run.cause = downloader.lastFailure();
  return run;
}

class SegmentedDownloadTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    services_ = std::make_unique<KvServices>(KvServices::Options{files_.path(), {}});
    ASSERT_TRUE(services_->ok());
    target_ = out_.file("pkg.exe");
  }

  Outcome download(const std::string& path,
                   bool resume,
                   transfer::SegmentProgressCallback progress = nullptr,
                   std::vector<std::string> mirrors = {}) {
    const transfer::DownloadContext context{&counts_, nullptr};
    const std::string url = services_->httpUrl(path);
    if (std::string(GetParam()) == "curl")
      return runWith<KVMulCurlDownloader>(url, target_, resume, context, std::move(progress),
                                          std::move(mirrors));
    return runWith<KVMulHttpDownloader>(url, target_, resume, context, std::move(progress),
                                        std::move(mirrors));
  }
  std::string part(int i) const { return target_ + ".part" + std::to_string(i); }

  // A first run that fails with 10 MiB in each part and the resume state beside them.
  void leaveParts(const std::string& path) {
    ASSERT_TRUE(services_->setFault(kCutEveryBody));
    EXPECT_FALSE(download(path, false).ok);
    ASSERT_TRUE(services_->clearFaults());
    ASSERT_EQ(readFile(part(0)).size(), 10 * kMiB);
    ASSERT_EQ(readFile(part(1)).size(), 10 * kMiB);
    transfer::ResumeState state;
    ASSERT_TRUE(transfer::readResumeState(transfer::resumeStatePath(target_), state));
    ASSERT_TRUE(services_->reset());
  }

  // The Range headers of the GETs for `path` once `count` are logged (bounded), sorted.
  std::vector<std::string> ranges(const std::string& path, size_t count) {
    auto gets = [](const std::vector<LoggedRequest>& found) {
      std::vector<std::string> ranges;
      for (const LoggedRequest& r : found) {
        if (r.method == "GET")
          ranges.push_back(r.range);
      }
      std::sort(ranges.begin(), ranges.end());
      return ranges;
    };
    return gets(services_->requestsWhen(
        [&](const auto& found) { return gets(found).size() >= count; }, path));
  }

  testing_support::TempDir files_;
  testing_support::TempDir out_;
  std::unique_ptr<KvServices> services_;
  TwoSegments counts_;
  std::string target_;
};

// The retry counts a part again from where it stands: what the failed try counted is taken back
// first, so no report goes above the total.
TEST_P(SegmentedDownloadTest, PercentNeverAboveHundredThroughARetryPass) {
  const std::string source = patternBytes(20 * kMiB, 3);
  writeFile(files_.file("p.bin"), source);
  ASSERT_TRUE(services_->setFault(
      R"({"method":"GET","range":"present","times":1,"truncate_after":5242880})"));
  ASSERT_TRUE(services_->setFault(R"({"method":"GET","range":"present","rate":2097152})"));
  GMainContext* context = g_main_context_new();
  ASSERT_TRUE(UiTaskDispatcher::create(context));
  int maxPercent = 0;
  bool countsFit = true;
  std::atomic<bool> finished{false};
  Outcome run;
  std::thread worker([&] {
    testing_support::LogCapture log;
    run =
        download("/files/p.bin", false, [&](int percent, unsigned long total, unsigned long done) {
          maxPercent = std::max(maxPercent, percent);
          countsFit = countsFit && done <= total;
        });
    EXPECT_TRUE(log.contains(std::string(GetParam()) == "curl"
                                 ? "KVMulCurlDownloader::downloadFile"
                                 : "KVMulHttpDownloader::downloadFile",
                             "try"));
    finished = true;
    g_main_context_wakeup(context);
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!finished.load() && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(context, TRUE);
  worker.join();
  UiTaskDispatcher::destroyForTesting();
  g_main_context_unref(context);

  EXPECT_TRUE(run.ok) << run.code << " " << run.detail;
  EXPECT_TRUE(readFile(target_) == source);
  EXPECT_GT(maxPercent, 0);
  EXPECT_LE(maxPercent, 100);
  EXPECT_TRUE(countsFit);
}

// Parts of the old file are never stitched to the new one: a changed size or validator seen by
// the probe, or a 200 to the If-Range of a resumed range, starts the file again from zero.
TEST_P(SegmentedDownloadTest, ReplacedServerFileRestartsAndEndsExact) {
  const struct {
    const char* name;
    uint64_t newSize;
    bool duringTheResume;  // replaced by the server after the probe, at the first range
  } cases[] = {
      {"same_size_before", kSize, false},
      {"other_size_before", kSize + 4097, false},
      {"same_size_during", kSize, true},
      {"other_size_during", kSize - 4097, true},
  };
  uint32_t seed = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/files/") + c.name;
    writeFile(files_.file(c.name), patternBytes(kSize, seed++));
    leaveParts(path);
    const std::string replacement = patternBytes(c.newSize, seed++);
    if (c.duringTheResume) {
      writeFile(files_.file(std::string(c.name) + ".v2"), replacement);
      ASSERT_TRUE(services_->setFault(std::string(R"({"method":"GET","range":"present",)") +
                                      R"("times":1,"replace_with":")" + c.name + ".v2\"}"));
    } else {
      writeFile(files_.file(c.name), replacement);
    }
    const Outcome run = download(path, true);
    EXPECT_TRUE(run.ok) << run.code << " " << run.detail;
    EXPECT_TRUE(readFile(target_) == replacement);
    EXPECT_TRUE(readFile(part(0)).empty() && readFile(part(1)).empty());
    EXPECT_TRUE(readFile(transfer::resumeStatePath(target_)).empty());
    ASSERT_TRUE(services_->clearFaults());
  }
}

// Parts are continued only under a state of the same address: parts with the state of another
// address, or with none, are of no known file and start again from zero.
TEST_P(SegmentedDownloadTest, PartsWithoutTheirStateAreDiscarded) {
  const std::string other = patternBytes(kSize, 41);
  const std::string source = patternBytes(kSize, 42);
  writeFile(files_.file("first.bin"), other);
  writeFile(files_.file("spare.bin"), source);
  for (bool keepState : {true, false}) {
    SCOPED_TRACE(keepState ? "state of another address" : "no state");
    leaveParts("/files/first.bin");
    if (!keepState)
      std::remove(transfer::resumeStatePath(target_).c_str());
    const Outcome run = download("/files/spare.bin", true);
    EXPECT_TRUE(run.ok) << run.code << " " << run.detail;
    EXPECT_TRUE(readFile(target_) == source);
    EXPECT_EQ(ranges("/files/spare.bin", 2),
              (std::vector<std::string>{"bytes=0-12582911", "bytes=12582912-25165823"}));
    std::remove(target_.c_str());
    ASSERT_TRUE(services_->reset());
  }
}

// Without validators a resume cannot tell the server's file by its name: each part first reads
// its last 64 KiB again, continues when they are the same and starts the file again from zero
// when they are not.
TEST_P(SegmentedDownloadTest, WithoutValidatorsAResumeRereadsTheOverlapFirst) {
  constexpr char kNoValidators[] = R"({"validators":"omit"})";
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "same file");
    const std::string path = replaced ? "/files/replaced.bin" : "/files/same.bin";
    const std::string first = patternBytes(kSize, replaced ? 61 : 62);
    writeFile(files_.file(path.substr(7)), first);
    ASSERT_TRUE(services_->setFault(R"({"method":"HEAD","validators":"omit"})"));
    ASSERT_TRUE(services_->setFault(
        R"({"method":"GET","range":"present","truncate_after":5242880,"validators":"omit"})"));
    EXPECT_FALSE(download(path, false).ok);
    ASSERT_EQ(readFile(part(0)).size(), 10 * kMiB);
    ASSERT_TRUE(services_->reset());
    ASSERT_TRUE(services_->setFault(kNoValidators));
    const std::string now = replaced ? patternBytes(kSize, 63) : first;
    writeFile(files_.file(path.substr(7)), now);

    testing_support::LogCapture log;
    const Outcome run = download(path, true);
    EXPECT_TRUE(run.ok) << run.code << " " << run.detail;
    EXPECT_TRUE(readFile(target_) == now);
    const std::string overlap0 = "bytes=" + std::to_string(10 * kMiB - 65536) + "-12582911";
    const std::string overlap1 = "bytes=" + std::to_string(kHalf + 10 * kMiB - 65536) + "-25165823";
    const std::vector<std::string> asked = ranges(path, replaced ? 3 : 2);
    if (!replaced) {
      EXPECT_EQ(asked, (std::vector<std::string>{overlap0, overlap1}));
    } else {
      EXPECT_TRUE(std::find(asked.begin(), asked.end(), "bytes=0-12582911") != asked.end());
      EXPECT_TRUE(std::find(asked.begin(), asked.end(), "bytes=12582912-25165823") != asked.end());
    }
    EXPECT_EQ(log.contains(std::string(GetParam()) == "curl" ? "KVMulCurlDownloader::downloadFile"
                                                             : "KVMulHttpDownloader::downloadFile",
                           "server file changed; starting again from zero"),
              replaced);
    std::remove(target_.c_str());
    ASSERT_TRUE(services_->reset());
  }
}

// A connection that stops delivering hands the rest of its range to a new connection after a few
// quiet seconds, long before its own low-speed limit would end it: no transfer fails, no retry.
TEST_P(SegmentedDownloadTest, StalledConnectionHandsItsRangeOn) {
  const std::string source = patternBytes(kSize, 71);
  writeFile(files_.file("stall.bin"), source);
  ASSERT_TRUE(services_->setFault(
      R"({"method":"GET","range":"present","times":1,"stall_after":1048576,"stall_ms":60000})"));
  testing_support::LogCapture log;
  const Outcome run = download("/files/stall.bin", false);
  EXPECT_TRUE(run.ok) << run.code << " " << run.detail;
  EXPECT_TRUE(readFile(target_) == source);
  const std::vector<testing_support::LogCapture::Line> lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
    return line.message.find(" stalled; bytes ") != std::string::npos;
  }));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                           [](const auto& line) { return line.message == "try"; }));
}

// A mirror takes ranges only when its probe finds the same size and entity tag; one that
// serves another file is asked nothing more.
TEST_P(SegmentedDownloadTest, MirrorsServeRangesOnlyOfTheSameFile) {
  const std::string source = patternBytes(kSize, 81);
  writeFile(files_.file("m.bin"), source);
  // The same file under another name (one inode: the same tag), and another file of its size.
  ASSERT_EQ(::link(files_.file("m.bin").c_str(), files_.file("mirror.bin").c_str()), 0);
  writeFile(files_.file("other.bin"), patternBytes(kSize, 82));
  const std::string mirror = "http://localhost:" + std::to_string(services_->httpPort());
  const Outcome run = download("/files/m.bin", false, nullptr,
                               {mirror + "/files/mirror.bin", mirror + "/files/other.bin"});
  EXPECT_TRUE(run.ok) << run.code << " " << run.detail;
  EXPECT_TRUE(readFile(target_) == source);
  // Two connections: one on the address itself, one on the mirror.
  EXPECT_EQ(ranges("/files/m.bin", 1).size(), 1u);
  EXPECT_EQ(ranges("/files/mirror.bin", 1).size(), 1u);
  const std::vector<LoggedRequest> other = services_->requests("/files/other.bin");
  EXPECT_TRUE(std::none_of(other.begin(), other.end(),
                           [](const LoggedRequest& r) { return r.method == "GET"; }));
}

// A merge that stopped before the rename, after part 1 went into part 0 or while it moved (its
// upper bytes in part 0 above a hole, part 1 cut below them): part 0 is cut back to its segment,
// only what part 1 gave up is fetched again, and the file is exact.
TEST_P(SegmentedDownloadTest, MergeCutShortBeforeTheRenameResumesExact) {
  const std::string source = patternBytes(kSize, 51);
  writeFile(files_.file("m.bin"), source);
  const uint64_t kept = 6 * kMiB;
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "stopped while part 1 moved" : "stopped after the append");
    leaveParts("/files/m.bin");
    if (!moving) {
      writeFile(part(0), source);  // part 0 with part 1 appended
      writeFile(part(1), source.substr(kHalf));
    } else {
      // Part 1's bytes from 6 MiB on are already in part 0, below them a hole; part 1 was cut.
      std::string first = source;
      std::fill(first.begin() + kHalf, first.begin() + kHalf + kept, '\0');
      writeFile(part(0), first);
      writeFile(part(1), source.substr(kHalf, kept));
    }
    const Outcome run = download("/files/m.bin", true);
    EXPECT_TRUE(run.ok) << run.code << " " << run.detail;
    EXPECT_TRUE(readFile(target_) == source);
    EXPECT_TRUE(readFile(part(1)).empty());
    const std::vector<std::string> fetched{"bytes=" + std::to_string(kHalf + kept) + "-" +
                                           std::to_string(kSize - 1)};
    EXPECT_EQ(ranges("/files/m.bin", moving ? 1 : 0),
              moving ? fetched : std::vector<std::string>{});
    std::remove(target_.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Stacks, SegmentedDownloadTest, testing::Values("curl", "soup"));

}  // namespace
