// KVMulHttpDownloader against kv-services: fresh and resumed segmented downloads, the size
// probe's range fallback, refused and wrong answers to a segment, the retry pass, quitting and a
// segment that outlives the wait.
#include "transfer/mul_http_downloader.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "integration/resume_state_for.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "transfer/cancellation.h"
#include "transfer/download_context.h"

namespace {

using testing_support::KvServices;
using testing_support::LoggedRequest;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

constexpr size_t kMiB = 1024 * 1024;

// The Range headers of the GETs among `requests` after the first `skip` of them, sorted (segments
// run in any order).
std::vector<std::string> segmentRanges(const std::vector<LoggedRequest>& requests,
                                       size_t skip = 0) {
  std::vector<std::string> ranges;
  for (const LoggedRequest& r : requests) {
    if (r.method == "GET")
      ranges.push_back(r.range);
  }
  // Clamping `skip` to the number of GETs keeps the erase inside the vector when fewer GETs were
  // logged than the caller skipped. The cast is needed because iterator arithmetic takes a signed
  // difference.
  ranges.erase(ranges.begin(), ranges.begin() + static_cast<long>(std::min(skip, ranges.size())));
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

// segmentRanges of the requests for `path` once at least `count` new GETs are logged; bounded.
std::vector<std::string> loggedRanges(KvServices& services,
                                      const std::string& path,
                                      size_t count,
                                      size_t skip = 0) {
  // The predicate applies the same `skip`, so it counts only the GETs logged after the caller's
  // baseline, not those from earlier cases on the same path.
  return segmentRanges(
      services.requestsWhen(
          [&](const auto& found) { return segmentRanges(found, skip).size() >= count; }, path),
      skip);
}

// One file server and its root directory are shared by the whole suite, while each test gets its
// own `work_` directory for targets and part files.
class MulHttpDownloaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<TempDir>();
    // The server serves the files under `root_`, which `serve` writes into.
    services_ = std::make_unique<KvServices>(KvServices::Options{root_->path(), {}});
  }
  static void TearDownTestSuite() {
    services_.reset();
    root_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(services_->ok());
    // Clearing faults first means a test that stopped before its own clearFaults cannot leave a
    // fault behind for the next test.
    ASSERT_TRUE(services_->clearFaults());
  }
  void TearDown() override { services_->clearFaults(); }

  // Writes `bytes` into the served root and returns the URL path to pass to httpUrl.
  static std::string serve(const std::string& name, const std::string& bytes) {
    writeFile(root_->file(name), bytes);
    return "/files/" + name;
  }
  // `fields` must be JSON members without braces, such as "refuse_head":true. They are joined
  // after the path key into one fault object.
  static void fault(const std::string& path, const std::string& fields) {
    ASSERT_TRUE(services_->setFault("{\"path\":\"" + path + "\"," + fields + "}"));
  }

  std::string part(const std::string& target, int index) const {
    return target + ".part" + std::to_string(index);
  }
  // Only parts 0 and 1 are checked, which is enough for the two-segment files these tests use.
  bool partsGone(const std::string& target) const {
    return !std::filesystem::exists(part(target, 0)) && !std::filesystem::exists(part(target, 1));
  }

  static std::unique_ptr<TempDir> root_;
  static std::unique_ptr<KvServices> services_;
  TempDir work_;
};

std::unique_ptr<TempDir> MulHttpDownloaderTest::root_;
std::unique_ptr<KvServices> MulHttpDownloaderTest::services_;

TEST_F(MulHttpDownloaderTest, FreshDownloadEqualsSourceAtAnySize) {
  // No minimum size; a file of fewer bytes than segments is still cut sensibly.
  const size_t sizes[] = {6 * kMiB + 3, 500 * 1024, 1};
  // The seed is bumped per size so each served file has different content.
  uint32_t seed = 1;
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string source = patternBytes(size, seed++);
    const std::string path = serve("fresh" + std::to_string(size), source);
    const std::string target = work_.file("fresh" + std::to_string(size));
    KVMulHttpDownloader downloader;
    int32_t code = 0;
    int32_t detail = 0;
    EXPECT_TRUE(downloader.downloadFile(services_->httpUrl(path), target, false, code, detail));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(readFile(target) == source);
    EXPECT_TRUE(partsGone(target));
  }
}

TEST_F(MulHttpDownloaderTest, ResumeContinuesTrustedPartsOnly) {
  // 20 MiB in two segments of 10 MiB.
  const size_t size = 20 * kMiB;
  // `half` is 10485760, so segment 0 is bytes 0-10485759 and segment 1 is bytes 10485760-20971519.
  const size_t half = size / 2;
  const std::string source = patternBytes(size, 21);
  const std::string path = serve("resume.bin", source);
  const std::string garbage = patternBytes(half, 22);
  struct Case {
    const char* name;
    bool resume;
    std::string part0;
    std::string part1;
    std::vector<std::string> ranges;  // sorted GET ranges the server must see
  };
  // Expected GETs per case. With both parts complete, nothing is fetched. With part1 holding 5
  // MiB, only the rest from 10485760+5242880=15728640 is fetched. A 3 MiB part0 is refetched
  // whole. Without resume, both parts are fetched whole even though garbage parts exist.
  const Case cases[] = {
      {"all_complete", true, source.substr(0, half), source.substr(half), {}},
      {"complete_and_partial",
       true,
       source.substr(0, half),
       source.substr(half, 5 * kMiB),
       {"bytes=15728640-20971519"}},
      {"under_4mib_restarts",
       true,
       source.substr(0, 3 * kMiB),
       source.substr(half),
       {"bytes=0-10485759"}},
      {"no_resume_deletes_parts",
       false,
       garbage.substr(0, 5 * kMiB),
       garbage,
       {"bytes=0-10485759", "bytes=10485760-20971519"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = work_.file(c.name);
    writeFile(part(target, 0), c.part0);
    writeFile(part(target, 1), c.part1);
    // The resume state records each segment as index, first byte and last byte, matching the two
    // halves above.
    ASSERT_TRUE(testing_support::writeResumeStateFor(target, services_->httpUrl(path),
                                                     {{0, 0, half - 1}, {1, half, size - 1}}));
    // All cases share one served path, so GETs already logged by earlier cases are counted here
    // and skipped in the check below.
    const size_t before = segmentRanges(services_->requests(path)).size();

    KVMulHttpDownloader downloader;
    int32_t code = 0;
    int32_t detail = 0;
    EXPECT_TRUE(downloader.downloadFile(services_->httpUrl(path), target, c.resume, code, detail));
    EXPECT_TRUE(readFile(target) == source);
    EXPECT_TRUE(partsGone(target));
    // For all_complete the count is 0, so the wait ends at once and the expected list is empty.
    EXPECT_EQ(loggedRanges(*services_, path, c.ranges.size(), before), c.ranges);
  }
}

TEST_F(MulHttpDownloaderTest, SizeProbeFallsBackToARangeRequest) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    int headStatus;
    bool expected;
    int32_t code;
    int32_t detail;
  };
  // The third case refuses HEAD and answers the ranged GET with a whole-file 200, so the probe
  // fails with kErrorProbe and the 200 status as detail.
  const Case cases[] = {
      {"head_refused_range_206", {R"("refuse_head":true)"}, 405, true, 0, 0},
      // A length of 0 is no size: the file is never empty.
      {"head_with_length_0", {R"("method":"HEAD","content_length":0)"}, 200, true, 0, 0},
      {"head_refused_range_200",
       {R"("refuse_head":true)", R"("method":"GET","range":"present","ignore_range":true)"},
       405,
       false,
       KVMulHttpDownloader::kErrorProbe,
       200},
  };
  // The size is 2 MiB plus 5, so a probe that read the 0-0 range's length instead of the total
  // would show up as a mismatch.
  const size_t size = 2 * kMiB + 5;
  uint32_t seed = 31;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = patternBytes(size, seed++);
    const std::string path = serve(std::string(c.name) + ".bin", source);
    for (const std::string& f : c.faults)
      fault(path, f);
    KVMulHttpDownloader downloader;
    uint64_t probed = 0;
    int32_t code = 0;
    int32_t detail = 0;
    EXPECT_EQ(downloader.getFileSize(services_->httpUrl(path), probed, code, detail), c.expected);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(detail, c.detail);
    // `probed` is written only when the probe succeeds.
    EXPECT_EQ(probed, c.expected ? size : 0u);
    // A request is logged once its answer has gone out; an unread body goes out a little later.
    const std::vector<LoggedRequest> requests =
        services_->requestsWhen([](const auto& found) { return found.size() >= 2; }, path);
    // Each case sends exactly one HEAD and one fallback GET. This holds even for
    // head_with_length_0, whose HEAD answers 200 but whose length of 0 is not taken as a size.
    ASSERT_EQ(requests.size(), 2u);
    // Logged in the order the answers finished, which need not be the order they were asked.
    const LoggedRequest& head = requests[0].method == "HEAD" ? requests[0] : requests[1];
    const LoggedRequest& get = requests[0].method == "HEAD" ? requests[1] : requests[0];
    EXPECT_EQ(head.method, "HEAD");
    EXPECT_EQ(head.status, c.headStatus);
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.range, "bytes=0-0");

    // The download takes the same way; a failed probe leaves the out-arguments alone.
    const std::string target = work_.file(c.name);
    code = 0;
    detail = 0;
    EXPECT_EQ(downloader.downloadFile(services_->httpUrl(path), target, false, code, detail),
              c.expected);
    EXPECT_EQ(code, 0);
    if (c.expected) {
      EXPECT_TRUE(readFile(target) == source);
    }
    ASSERT_TRUE(services_->clearFaults());
  }
}

// A loopback port whose listener never takes a connection off its full queue: the kernel
// drops every further SYN, so a connect there is never answered.
class UnansweredPort {
 public:
  // Any failed socket, bind, listen or getsockname leaves `port_` at 0, which the test rejects
  // before using the port.
  UnansweredPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    // The filler connects are non-blocking, so the constructor does not wait on the queue they
    // fill.
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
    }
  }
  ~UnansweredPort() {
    for (int filler : fillers_)
      ::close(filler);
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  // Three connects are made to occupy the backlog-0 queue before the downloader connects.
  int fillers_[3] = {-1, -1, -1};
};

// A host that never answers the connect is given up after the 8-second connect timeout (HEAD,
// then the range request), not after the 60-second one that bounds every later wait.
TEST_F(MulHttpDownloaderTest, UnansweredConnectEndsAtTheConnectTimeout) {
  UnansweredPort unanswered;
  ASSERT_GT(unanswered.port(), 0);
  testing_support::LogCapture log;
  KVMulHttpDownloader downloader;
  auto probe = std::async(std::launch::async, [&] {
    uint64_t size = 0;
    int32_t code = 0;
    int32_t detail = 0;
    const bool ok = downloader.getFileSize(
        "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/pkg.exe", size, code, detail);
    return std::make_pair(ok, std::make_pair(code, detail));
  });
  // Two connects of 8 seconds each end in about 16 seconds, well under the 40-second bound. A
  // 60-second timeout would miss the bound and fail here.
  ASSERT_EQ(probe.wait_for(std::chrono::seconds(40)), std::future_status::ready);
  const auto [ok, failure] = probe.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(failure.first, KVMulHttpDownloader::kErrorProbe);
  EXPECT_EQ(failure.second, G_IO_ERROR_TIMED_OUT);
  // The time ran out while connecting, not while waiting for an answer.
  EXPECT_TRUE(log.contains("KVMulHttpDownloader::getFileSize",
                           "get file size connect error " + std::to_string(G_IO_ERROR_TIMED_OUT)));
}

TEST_F(MulHttpDownloaderTest, RefusedSegmentIsRetriedOnceThenReported) {
  // Both statuses are expected to be reported back as the detail rather than being taken as
  // success.
  const int statuses[] = {404, 416};
  for (int status : statuses) {
    SCOPED_TRACE(status);
    const std::string path = serve("refused" + std::to_string(status), patternBytes(2 * kMiB, 41));
    // The fault matches every GET carrying a Range, so the retry pass is refused just like the
    // first pass. The size probe is not affected by it.
    fault(path, R"("method":"GET","range":"present","status":)" + std::to_string(status));
    const std::string target = work_.file("refused" + std::to_string(status));
    KVMulHttpDownloader downloader;
    int32_t code = 0;
    int32_t detail = 0;
    EXPECT_FALSE(downloader.downloadFile(services_->httpUrl(path), target, false, code, detail));
    EXPECT_EQ(code, KVMulHttpDownloader::kErrorHttpStatus);
    EXPECT_EQ(detail, status);
    // The 2 MiB file gives two segments, and each is tried once and then retried once: 2 × 2 = 4
    // ranged GETs.
    EXPECT_EQ(loggedRanges(*services_, path, 4).size(), 4u);  // two segments, each twice
    // A failed download leaves neither the target nor any part file behind.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(partsGone(target));
    ASSERT_TRUE(services_->clearFaults());
  }
}

TEST_F(MulHttpDownloaderTest, WrongAnswerToASegmentWritesNothing) {
  const size_t size = 2 * kMiB;
  struct Case {
    const char* name;
    std::string fault;
    int32_t detail;
  };
  // `detail` is the status of the wrong answer: 206 for the three range mismatches and 200 when
  // the whole file comes back.
  const Case cases[] = {
      {"wrong_content_range",
       R"("method":"GET","range":"present","content_range":"bytes 0-99/)" + std::to_string(size) +
           "\"",
       206},
      // The first segment's own range, of a file one byte longer.
      {"other_total",
       R"("method":"GET","range":"present","content_range":"bytes 0-1048575/)" +
           std::to_string(size + 1) + "\"",
       206},
      {"other_bytes", R"("method":"GET","range":"present","serve_range":"0-1023")", 206},
      {"whole_file", R"("method":"GET","range":"present","ignore_range":true)", 200},
  };
  uint32_t seed = 51;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = serve(std::string(c.name) + ".bin", patternBytes(size, seed++));
    fault(path, c.fault);
    const std::string target = work_.file(c.name);
    KVMulHttpDownloader downloader;
    int32_t code = 0;
    int32_t detail = 0;
    EXPECT_FALSE(downloader.downloadFile(services_->httpUrl(path), target, false, code, detail));
    EXPECT_EQ(code, KVMulHttpDownloader::kErrorHttpStatus);
    EXPECT_EQ(detail, c.detail);
    EXPECT_TRUE(partsGone(target));
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_TRUE(services_->clearFaults());
  }
}

TEST_F(MulHttpDownloaderTest, BrokenBodyIsRecoveredByTheRetryPass) {
  struct Case {
    const char* name;
    const char* fault;
  };
  const Case cases[] = {
      {"reset", R"("reset_after":100000)"},
      {"truncated", R"("truncate_after":100000)"},
      // No length to hold the body to: only the range's own length shows it ended early.
      {"short_without_length", R"("content_length":"omit","truncate_after":100000)"},
  };
  uint32_t seed = 61;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = patternBytes(3 * kMiB, seed++);
    const std::string path = serve(std::string(c.name) + ".bin", source);
    // "times":1 breaks only the first ranged GET, so the retry of that segment is served normally.
    fault(path, std::string(R"("method":"GET","range":"present","times":1,)") + c.fault);
    const std::string target = work_.file(c.name);
    KVMulHttpDownloader downloader;
    int32_t code = 0;
    int32_t detail = 0;
    EXPECT_TRUE(downloader.downloadFile(services_->httpUrl(path), target, false, code, detail));
    EXPECT_TRUE(readFile(target) == source);
    // Three ranged GETs are expected: one for each of the two segments of the 3 MiB file, plus one
    // retry of the broken one.
    EXPECT_EQ(loggedRanges(*services_, path, 3).size(), 3u);
    ASSERT_TRUE(services_->clearFaults());
  }
}

// Starts a download of a slow file on another thread and waits (bounded) until a part has bytes.
class SlowDownload {
 public:
  explicit SlowDownload(const std::string& target) : target_(target) {}
  SlowDownload(const std::string& target, transfer::DownloadContext context)
      : downloader(std::move(context)), target_(target) {}
  // Configure `downloader` before this.
  void start(const std::string& url) {
    // The lambda captures `this`. `result_` is the last member, so it is destroyed first, and a
    // future from std::async blocks in its destructor until the download returns, before
    // `downloader` goes away.
    result_ = std::async(std::launch::async, [this, url] {
      return downloader.downloadFile(url, target_, false, code, detail);
    });
  }
  bool waitForBytes() {
    // 500 polls 10 ms apart bound the wait at about 5 seconds.
    for (int i = 0; i < 500; ++i) {
      if (!readFile(target_ + ".part0").empty() || !readFile(target_ + ".part1").empty())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The call's result, or nullopt when it did not end within `bound`.
  std::optional<bool> result(std::chrono::seconds bound) {
    // get() may be called only once on the future, so result() is meant to be called at most once.
    if (result_.wait_for(bound) != std::future_status::ready)
      return std::nullopt;
    return result_.get();
  }

  KVMulHttpDownloader downloader;
  int32_t code = 0;
  int32_t detail = 0;

 private:
  std::string target_;
  std::future<bool> result_;
};

TEST_F(MulHttpDownloaderTest, CancelStopsSegmentsAndKeepsParts) {
  const std::string path = serve("quit.bin", patternBytes(2 * kMiB, 71));
  // 4096 bytes every 100 ms makes a 1 MiB segment take about 256 × 0.1 = 25.6 seconds, so the
  // download is still running when it is cancelled.
  fault(path, R"("method":"GET","chunk_size":4096,"chunk_delay_ms":100)");
  const std::string target = work_.file("quit");
  auto cancel = std::make_shared<transfer::Cancellation>();
  testing_support::LogCapture log;
  {
    // The inner scope destroys `download`, which waits for its thread, so the file checks below
    // see the state the download finished in.
    SlowDownload download(target, transfer::DownloadContext{nullptr, cancel});
    download.start(services_->httpUrl(path));
    ASSERT_TRUE(download.waitForBytes());
    cancel->cancel();
    // Cancelling must end the call within 5 seconds, far sooner than the roughly 25 seconds the
    // segments still need.
    EXPECT_EQ(download.result(std::chrono::seconds(5)), std::optional<bool>(false));
    EXPECT_EQ(download.downloader.lastFailure().kind, transfer::FailureKind::kCancelled);
  }
  EXPECT_FALSE(std::filesystem::exists(target));
  // The parts are kept on cancel, not deleted as on the failures above.
  EXPECT_FALSE(partsGone(target));
  EXPECT_TRUE(log.contains("KVMulHttpDownloader::downloadFile", "main exit.do nothing"));
  // No "try" line in the log means no retry pass ran after the cancel.
  EXPECT_FALSE(log.contains("KVMulHttpDownloader::downloadFile", "try"));
}

TEST_F(MulHttpDownloaderTest, SegmentOutlivingTheWaitIsNeitherRetriedNorMerged) {
  const std::string path = serve("late.bin", patternBytes(2 * kMiB, 81));
  fault(path, R"("method":"GET","chunk_size":4096,"chunk_delay_ms":100)");
  const std::string target = work_.file("late");
  testing_support::LogCapture log;
  SlowDownload download(target);
  // The shortened segment wait ends long before a segment paced at about 25.6 seconds could
  // finish, so the call must return within 10 seconds.
  download.downloader.setSegmentWaitForTesting(300);
  download.start(services_->httpUrl(path));
  EXPECT_EQ(download.result(std::chrono::seconds(10)), std::optional<bool>(false));
  // A segment still reading when the wait ends is reported as a body-read timeout.
  EXPECT_EQ(download.code, KVMulHttpDownloader::kErrorReadBody);
  EXPECT_EQ(download.detail, G_IO_ERROR_TIMED_OUT);
  EXPECT_FALSE(std::filesystem::exists(target));
  // The unfinished parts are neither merged into the target nor deleted.
  EXPECT_FALSE(partsGone(target));
  EXPECT_TRUE(log.contains("KVMulHttpDownloader::downloadFile", "time out"));
  EXPECT_FALSE(log.contains("KVMulHttpDownloader::downloadFile", "try"));
}

}  // namespace
