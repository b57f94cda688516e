// KVMulCurlDownloader against kv-services on loopback.
#include "transfer/mul_curl_downloader.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integration/resume_state_for.h"
#include "support/eventually.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "transfer/cancellation.h"
#include "transfer/download_context.h"
#include "transfer/request_defaults.h"
#include "transfer/tls_trust.h"
#include "transfer/ui_task_dispatcher.h"

namespace {

using testing_support::KvServices;
using testing_support::LoggedRequest;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::writeFile;

constexpr uint64_t kMiB = 1048576;
constexpr char kDownloadFile[] = "KVMulCurlDownloader::downloadFile";

int64_t fileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

std::string range(uint64_t first, uint64_t last) {
  return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

using testing_support::eventually;
class MulCurlDownloaderTest : public ::testing::Test {
 protected:
  // Two segments of 6 MiB + 1 and 6 MiB + 2 bytes: enough for the 4 MiB rule.
  static constexpr uint64_t kLargeSize = 12 * kMiB + 3;
  static constexpr uint64_t kSegment = kLargeSize / 2;

  void SetUp() override {
    writeFile(files_.file("small.bin"), small_);
    writeFile(files_.file("large.bin"), large_);
    writeFile(files_.file("tiny.bin"), std::string(900 * 1024, 't'));
    services_ = std::make_unique<KvServices>(KvServices::Options{files_.path(), {}});
    ASSERT_TRUE(services_->ok());
    transfer::memorySegmentCountStore().setThreadCount(2);
    target_ = out_.file("setup.run");
  }

  void TearDown() override {
    transfer::setExtraCaFile("");
    transfer::memorySegmentCountStore().setThreadCount(-1);
  }

  bool download(const std::string& url, bool resume, KVMulCurlDownloader& downloader) {
    downloader.useMemoryThreadCount = true;
    code_ = 0;
    detail_ = 0;
    const bool result = downloader.downloadFile(url, target_, resume, code_, detail_);
    lastFailure_ = downloader.lastFailure();
    return result;
  }
  bool download(const std::string& url, bool resume) {
    KVMulCurlDownloader downloader(context());
    return download(url, resume, downloader);
  }
  transfer::DownloadContext context() const { return {nullptr, cancel_}; }
  std::string part(int i) const { return target_ + ".part" + std::to_string(i); }

  // The Range headers of the GET requests logged since the last call, sorted. kv-services logs
  // an answer once it went out, which may be just after the client saw it: waits (bounded) until
  // `expected` requests are there.
  std::vector<std::string> newRanges(size_t expected = 0) {
    auto rangesSinceLastCall = [this](const std::vector<LoggedRequest>& requests) {
      std::vector<std::string> ranges;
      for (size_t i = seen_; i < requests.size(); ++i) {
        if (requests[i].method == "GET" && !requests[i].range.empty())
          ranges.push_back(requests[i].range);
      }
      return ranges;
    };
    const std::vector<LoggedRequest> requests = services_->requestsWhen(
        [&](const auto& found) { return rangesSinceLastCall(found).size() >= expected; }, "",
        std::chrono::seconds(5));
    std::vector<std::string> ranges = rangesSinceLastCall(requests);
    seen_ = std::max(seen_, requests.size());  // an unreadable log is empty
    std::sort(ranges.begin(), ranges.end());
    return ranges;
  }

  const std::string small_ = patternBytes(3 * kMiB + 11, 7);
  const std::string large_ = patternBytes(kLargeSize, 11);
  testing_support::TempDir files_;
  testing_support::TempDir out_;
  std::unique_ptr<KvServices> services_;
  std::shared_ptr<transfer::Cancellation> cancel_ = std::make_shared<transfer::Cancellation>();
  std::string target_;
  int32_t code_ = 0;
  int32_t detail_ = 0;
  transfer::FailureCause lastFailure_;
  size_t seen_ = 0;
};

TEST_F(MulCurlDownloaderTest, FreshDownloadEqualsSource) {
  transfer::setExtraCaFile(services_->caFile());
  for (bool https : {false, true}) {
    const std::string url =
        https ? services_->httpsUrl("/files/small.bin") : services_->httpUrl("/files/small.bin");
    EXPECT_TRUE(download(url, true)) << url << " " << code_ << " " << detail_;
    EXPECT_EQ(code_, 0);
    EXPECT_TRUE(readFile(target_) == small_) << url;
    EXPECT_EQ(fileSize(part(0)), -1);
    EXPECT_EQ(fileSize(part(1)), -1);
    const uint64_t half = small_.size() / 2;
    EXPECT_EQ(newRanges(2),
              (std::vector<std::string>{range(0, half - 1), range(half, small_.size() - 1)}));
  }
  // The size probe as well as the segments.
  for (const LoggedRequest& request : services_->requests())
    EXPECT_EQ(request.userAgent, transfer::kDefaultUserAgent) << request.method << request.range;
}

// Trust is the system store plus the extra bundle, nothing else, and never switched off.
TEST_F(MulCurlDownloaderTest, CertificateTrust) {
  const struct {
    bool untrustedServer;
    bool extraCa;
    bool expected;
  } cases[] = {{false, true, true}, {false, false, false}, {true, true, false}};
  for (const auto& c : cases) {
    transfer::setExtraCaFile(c.extraCa ? services_->caFile() : "");
    const int port = c.untrustedServer ? services_->untrustedHttpsPort() : services_->httpsPort();
    const std::string url = "https://localhost:" + std::to_string(port) + "/files/small.bin";
    EXPECT_EQ(download(url, false), c.expected) << url << " extra CA " << c.extraCa;
    EXPECT_EQ(fileSize(target_) == static_cast<int64_t>(small_.size()), c.expected) << url;
    std::remove(target_.c_str());
  }
}

// Parts holding a trusted share of their segment are continued where they end, parts under 4 MiB
// start again, complete parts send no request (the state beside them names the same file).
TEST_F(MulCurlDownloaderTest, ResumeContinuesParts) {
  const std::string url = services_->httpUrl("/files/large.bin");
  const uint64_t end0 = kSegment - 1;
  const uint64_t end1 = kLargeSize - 1;
  const struct {
    uint64_t part0;
    uint64_t part1;
    std::vector<std::string> expected;
    const char* logged;
  } cases[] = {
      {kSegment, 5 * kMiB, {range(kSegment + 5 * kMiB, end1)}, "has downloaded"},
      {kSegment, 3 * kMiB, {range(kSegment, end1)}, "too small"},
      {0, kLargeSize - kSegment, {range(0, end0)}, "has downloaded"},
      {4 * kMiB, 4 * kMiB - 1, {range(4 * kMiB, end0), range(kSegment, end1)}, "too small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.part0) + " / " + std::to_string(c.part1));
    if (c.part0 > 0)
      writeFile(part(0), large_.substr(0, c.part0));
    writeFile(part(1), large_.substr(kSegment, c.part1));
    ASSERT_TRUE(
        testing_support::writeResumeStateFor(target_, url, {{0, 0, end0}, {1, kSegment, end1}}));
    newRanges();
    testing_support::LogCapture log;
    EXPECT_TRUE(download(url, true)) << code_ << " " << detail_;
    EXPECT_TRUE(readFile(target_) == large_);
    EXPECT_EQ(newRanges(c.expected.size()), c.expected);
    EXPECT_TRUE(log.contains("KVMulCurlDownloader::_threadItemDownload", c.logged));
    EXPECT_EQ(fileSize(part(0)), -1);
    EXPECT_EQ(fileSize(part(1)), -1);
  }
}

TEST_F(MulCurlDownloaderTest, WithoutResumeOldPartsAreDeleted) {
  writeFile(part(0), std::string(5 * kMiB, 'x'));
  writeFile(part(1), std::string(kLargeSize - kSegment, 'y'));
  EXPECT_TRUE(download(services_->httpUrl("/files/large.bin"), false));
  EXPECT_TRUE(readFile(target_) == large_);
  EXPECT_EQ(newRanges(2),
            (std::vector<std::string>{range(0, kSegment - 1), range(kSegment, kLargeSize - 1)}));
}

TEST_F(MulCurlDownloaderTest, FileUnderOneMebibyteIsRefused) {
  KVMulCurlDownloader downloader;
  downloader.useMemoryThreadCount = true;
  int32_t code = 7;
  int32_t detail = 9;
  EXPECT_FALSE(
      downloader.downloadFile(services_->httpUrl("/files/tiny.bin"), target_, true, code, detail));
  EXPECT_EQ(code, 7);
  EXPECT_EQ(detail, 9);
  EXPECT_EQ(fileSize(part(0)), -1);
  EXPECT_EQ(fileSize(target_), -1);
  EXPECT_TRUE(newRanges().empty());
  // A failed probe leaves them alone too.
  EXPECT_FALSE(downloader.downloadFile(services_->httpUrl("/files/missing.bin"), target_, true,
                                       code, detail));
  EXPECT_EQ(code, 7);
}

// A HEAD that is refused or brings no length (or a length of 0, or one that is no clean number)
// falls back to a one-byte range; a range answered with the whole file is no size.
TEST_F(MulCurlDownloaderTest, SizeProbeFallsBackToARangeRequest) {
  const struct {
    const char* name;
    std::vector<std::string> faults;
    bool expected;
  } cases[] = {
      {"head_refused", {R"({"refuse_head":true})"}, true},
      {"head_without_length", {R"({"method":"HEAD","content_length":"omit"})"}, true},
      {"head_with_length_0", {R"({"method":"HEAD","content_length":0})"}, true},
      {"head_with_length_12x", {R"({"method":"HEAD","content_length":"12x"})"}, true},
      {"range_answered_whole",
       {R"({"refuse_head":true})", R"({"method":"GET","range":"present","ignore_range":true})"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services_->clearFaults();
    for (const std::string& fault : c.faults)
      ASSERT_TRUE(services_->setFault(fault));
    newRanges();
    EXPECT_EQ(download(services_->httpUrl("/files/small.bin"), false), c.expected)
        << code_ << " " << detail_;
    const std::vector<std::string> ranges = newRanges(c.expected ? 3 : 1);
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front(), "bytes=0-0");
    if (c.expected) {
      EXPECT_TRUE(readFile(target_) == small_);
    } else {
      // A failed probe leaves the out-arguments alone and names the status.
      EXPECT_EQ(code_, 0);
      EXPECT_EQ(lastFailure_.kind, transfer::FailureKind::kHttpStatus);
      EXPECT_EQ(lastFailure_.httpStatus, 200);
      EXPECT_EQ(fileSize(part(0)), -1);
    }
  }
}

// Each segment is tried twice; a status that persists is reported with the status.
TEST_F(MulCurlDownloaderTest, SegmentStatusErrorRetriedOnceThenReported) {
  for (int status : {404, 416}) {
    SCOPED_TRACE(status);
    services_->clearFaults();
    ASSERT_TRUE(services_->setFault(R"({"method":"GET","range":"present","status":)" +
                                    std::to_string(status) + "}"));
    newRanges();
    EXPECT_FALSE(download(services_->httpUrl("/files/small.bin"), true));
    EXPECT_EQ(code_, KVMulCurlDownloader::kErrorHttpStatus);
    EXPECT_EQ(detail_, status);
    EXPECT_EQ(newRanges(4).size(), 4u);
    EXPECT_EQ(fileSize(part(0)), 0);  // the error page never lands in a part
    EXPECT_EQ(fileSize(target_), -1);
  }
}

// A segment that fails once is recovered by the retry pass: from scratch when its part is too
// small to trust, from where the part ends otherwise.
TEST_F(MulCurlDownloaderTest, RetryPassRecoversBrokenSegments) {
  const char* faults[] = {
      R"({"method":"GET","range":"present","times":1,"reset_after":100000})",
      R"({"method":"GET","range":"present","times":1,"truncate_after":5242880})",
      R"({"method":"GET","range":"present","times":1,"status":500})",
  };
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    services_->clearFaults();
    ASSERT_TRUE(services_->setFault(fault));
    testing_support::LogCapture log;
    EXPECT_TRUE(download(services_->httpUrl("/files/large.bin"), true)) << code_ << " " << detail_;
    EXPECT_TRUE(readFile(target_) == large_);
    EXPECT_TRUE(log.contains(kDownloadFile, "try"));
    EXPECT_EQ(newRanges(3).size(), 3u);
  }
}

// Bytes land in a part only from an answer that is exactly the range asked for.
TEST_F(MulCurlDownloaderTest, AnswerThatIsNotTheRangeAskedWritesNothing) {
  const struct {
    const char* fault;
    int status;
  } cases[] = {
      {R"({"method":"GET","range":"present","ignore_range":true})", 200},
      {R"({"method":"GET","range":"present","serve_range":"0-1048575"})", 206},
      {R"({"method":"GET","range":"present","content_range":"bytes 0-99/3145739"})", 206},
      // The first segment's own range, of a file one byte longer.
      {R"({"method":"GET","range":"present","content_range":"bytes 0-1572868/3145740"})", 206},
      {R"({"method":"GET","range":"present","content_range":"omit"})", 206},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    services_->clearFaults();
    ASSERT_TRUE(services_->setFault(c.fault));
    EXPECT_FALSE(download(services_->httpUrl("/files/small.bin"), true));
    EXPECT_EQ(code_, KVMulCurlDownloader::kErrorHttpStatus);
    EXPECT_EQ(detail_, c.status);
    EXPECT_EQ(fileSize(part(0)), 0);
    EXPECT_EQ(fileSize(part(1)), 0);
    EXPECT_EQ(fileSize(target_), -1);
  }
  // A 200 is the right answer when the one segment is the whole file.
  services_->clearFaults();
  ASSERT_TRUE(services_->setFault(R"({"method":"GET","range":"present","ignore_range":true})"));
  transfer::memorySegmentCountStore().setThreadCount(1);
  EXPECT_TRUE(download(services_->httpUrl("/files/small.bin"), false)) << code_ << " " << detail_;
  EXPECT_TRUE(readFile(target_) == small_);
}

// Cancelling ends the running transfers, skips the retry pass and the merge, and keeps the parts.
TEST_F(MulCurlDownloaderTest, CancelWhileSegmentsRun) {
  ASSERT_TRUE(services_->setFault(R"({"method":"GET","range":"present","rate":262144})"));
  testing_support::LogCapture log;
  std::atomic<bool> finished{false};
  bool result = true;
  std::thread worker([&] {
    result = download(services_->httpUrl("/files/small.bin"), true);
    finished = true;
  });
  EXPECT_TRUE(eventually([&] { return fileSize(part(0)) > 0 && fileSize(part(1)) > 0; }));
  cancel_->cancel();
  EXPECT_TRUE(eventually([&] { return finished.load(); }, std::chrono::seconds(5)));
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_TRUE(log.contains(kDownloadFile, "main exit.do nothing"));
  EXPECT_EQ(lastFailure_.kind, transfer::FailureKind::kCancelled);
  EXPECT_FALSE(log.contains(kDownloadFile, "try " + part(0)));
  EXPECT_GT(fileSize(part(0)), 0);
  EXPECT_GT(fileSize(part(1)), 0);
  EXPECT_EQ(fileSize(target_), -1);
}

// A segment still running when the long wait ends is aborted and left alone: no retry, no merge,
// its part stays.
TEST_F(MulCurlDownloaderTest, SegmentOutlivingTheWaitIsNeverRetried) {
  ASSERT_TRUE(services_->setFault(R"({"method":"GET","range":"present","rate":262144})"));
  testing_support::LogCapture log;
  KVMulCurlDownloader downloader(context());
  downloader.setSegmentWaitForTesting(500);
  EXPECT_FALSE(download(services_->httpUrl("/files/small.bin"), true, downloader));
  EXPECT_EQ(code_, KVMulCurlDownloader::kErrorTransfer);
  EXPECT_TRUE(log.contains(kDownloadFile, "time out"));
  EXPECT_FALSE(log.contains(kDownloadFile, "try " + part(0)));
  EXPECT_FALSE(log.contains(kDownloadFile, "try " + part(1)));
  EXPECT_EQ(fileSize(target_), -1);
  // The aborted threads end on their own.
  EXPECT_TRUE(eventually([&] {
    std::vector<testing_support::LogCapture::Line> lines = log.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const auto& line) { return line.message == "curl thread end"; }) == 2;
  }));
  EXPECT_GT(fileSize(part(0)), 0);
  EXPECT_GT(fileSize(part(1)), 0);
}

// The reporter runs on the UI loop once a second while segments run.
TEST_F(MulCurlDownloaderTest, ProgressIsReportedOnTheUiLoop) {
  GMainContext* context = g_main_context_new();
  ASSERT_TRUE(UiTaskDispatcher::create(context));
  ASSERT_TRUE(services_->setFault(R"({"method":"GET","range":"present","rate":1048576})"));
  const std::thread::id uiThread = std::this_thread::get_id();
  struct Report {
    int percent;
    unsigned long total;
    unsigned long downloaded;
    bool onUiThread;
  };
  std::vector<Report> reports;
  KVMulCurlDownloader downloader(MulCurlDownloaderTest::context());
  downloader.progressCallback = [&](int percent, unsigned long total, unsigned long downloaded) {
    reports.push_back({percent, total, downloaded, std::this_thread::get_id() == uiThread});
  };
  std::atomic<bool> finished{false};
  bool result = false;
  std::thread worker([&] {
    result = download(services_->httpUrl("/files/small.bin"), true, downloader);
    finished = true;
    g_main_context_wakeup(context);
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!finished.load() && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(context, TRUE);
  worker.join();
  UiTaskDispatcher::destroyForTesting();
  g_main_context_unref(context);

  EXPECT_TRUE(result);
  ASSERT_FALSE(reports.empty());
  int lastPercent = 0;
  for (const Report& report : reports) {
    EXPECT_TRUE(report.onUiThread);
    EXPECT_EQ(report.total, small_.size());
    EXPECT_LE(report.downloaded, report.total);
    // The percent itself is pinned by the segment progress test; here it follows the bytes.
    EXPECT_GE(report.percent, lastPercent);
    EXPECT_LE(report.percent, 100);
    EXPECT_EQ(report.percent == 100, report.downloaded == report.total);
    lastPercent = report.percent;
  }
}

}  // namespace
