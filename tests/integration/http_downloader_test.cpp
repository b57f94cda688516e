// utility::CHttpDownloader against kv-services: fresh and resumed downloads, a server that
// ignores the range, cancel from another thread, TLS trust and refused answers.
#include "transfer/http_downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "transfer/request_defaults.h"
#include "transfer/tls_trust.h"

namespace {

using testing_support::KvServices;
using testing_support::LoggedRequest;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

class HttpDownloaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<TempDir>();
    services_ = std::make_unique<KvServices>(KvServices::Options{root_->path(), {}});
  }
  static void TearDownTestSuite() {
    services_.reset();
    root_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(services_->ok());
    ASSERT_TRUE(services_->clearFaults());
    transfer::setExtraCaFile(services_->caFile());
  }
  void TearDown() override {
    services_->clearFaults();
    transfer::setExtraCaFile("");
  }

  // Serves `bytes` as /files/<name> and returns the path part of its address.
  static std::string serve(const std::string& name, const std::string& bytes) {
    writeFile(root_->file(name), bytes);
    return "/files/" + name;
  }

  static std::unique_ptr<TempDir> root_;
  static std::unique_ptr<KvServices> services_;
  TempDir work_;
};

std::unique_ptr<TempDir> HttpDownloaderTest::root_;
std::unique_ptr<KvServices> HttpDownloaderTest::services_;

struct ResumeCase {
  const char* name;
  // Bytes on disk before the call: the file's first bytes, or other bytes when longer than it.
  size_t alreadyThere;
  bool resume;
  const char* fault;      // rule for this file's path, or null
  const char* rangeSent;  // the Range header the server must have seen ("" for none)
};

TEST_F(HttpDownloaderTest, WritesExactFileFreshOrResumed) {
  const ResumeCase cases[] = {
      {"fresh", 0, false, nullptr, ""},
      {"resume_without_file", 0, true, nullptr, ""},
      {"fresh_replaces_longer_file", 400000, false, nullptr, ""},
      {"resume_honoured", 1000, true, nullptr, "bytes=1000-"},
      // The server sends the whole file with 200: the file starts again instead of growing.
      {"resume_ignored", 1000, true, R"("ignore_range":true)", "bytes=1000-"},
      {"no_content_length", 0, false, R"("content_length":"omit")", ""},
  };
  uint32_t seed = 1;
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = patternBytes(300000, seed++);
    const std::string path = serve(std::string(c.name) + ".bin", source);
    if (c.fault != nullptr) {
      ASSERT_TRUE(services_->setFault(std::string("{\"path\":\"") + path + "\"," + c.fault + "}"));
    }
    const std::string target = work_.file(std::string(c.name) + ".out");
    if (c.alreadyThere > 0)
      writeFile(target, c.alreadyThere < source.size() ? source.substr(0, c.alreadyThere)
                                                       : patternBytes(c.alreadyThere, 999));

    utility::CHttpDownloader downloader;
    EXPECT_TRUE(downloader.download2file(services_->httpUrl(path), target, nullptr, c.resume));
    EXPECT_TRUE(readFile(target) == source);
    const std::vector<LoggedRequest> requests =
        services_->requestsWhen([](const auto& found) { return !found.empty(); }, path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, c.rangeSent);
    EXPECT_EQ(requests[0].userAgent, transfer::kDefaultUserAgent);
    ASSERT_TRUE(services_->clearFaults());
  }
}

TEST_F(HttpDownloaderTest, ErrorStatusCreatesNoFile) {
  const std::string target = work_.file("missing.out");
  utility::CHttpDownloader downloader;
  EXPECT_FALSE(
      downloader.download2file(services_->httpUrl("/files/missing.bin"), target, nullptr, false));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(HttpDownloaderTest, ShortBodyIsAFailure) {
  const std::string path = serve("short.bin", patternBytes(200000, 7));
  ASSERT_TRUE(services_->setFault("{\"path\":\"" + path + "\",\"truncate_after\":50000}"));
  utility::CHttpDownloader downloader;
  EXPECT_FALSE(
      downloader.download2file(services_->httpUrl(path), work_.file("short.out"), nullptr, false));
}

TEST_F(HttpDownloaderTest, TrustsTheExtraBundleOnlyForItsCertificates) {
  const std::string source = patternBytes(100000, 11);
  const std::string path = serve("tls.bin", source);
  struct Case {
    const char* name;
    bool untrustedServer;
    bool withBundle;
    bool expected;
  };
  // The process resumes TLS sessions with a server it trusted before, without a new certificate
  // check, so the refusals come before the first accepted connection.
  const Case cases[] = {
      {"test_ca_without_bundle", false, false, false},
      {"test_ca_with_bundle", false, true, true},
      {"foreign_ca_with_bundle", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transfer::setExtraCaFile(c.withBundle ? services_->caFile() : "");
    const std::string url =
        c.untrustedServer
            ? "https://localhost:" + std::to_string(services_->untrustedHttpsPort()) + path
            : services_->httpsUrl(path);
    const std::string target = work_.file(std::string(c.name) + ".out");
    utility::CHttpDownloader downloader;
    EXPECT_EQ(downloader.download2file(url, target, nullptr, false), c.expected);
    if (c.expected) {
      EXPECT_TRUE(readFile(target) == source);
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
}

TEST_F(HttpDownloaderTest, CancelEndsARunningDownloadWithinASecond) {
  const std::string source = patternBytes(2 * 1024 * 1024, 13);
  const std::string path = serve("slow.bin", source);
  // About 4 KiB every 200 ms: the whole file would take minutes.
  ASSERT_TRUE(services_->setFault("{\"path\":\"" + path +
                                  "\",\"chunk_size\":4096,\"chunk_delay_ms\":200}"));
  const std::string target = work_.file("slow.out");
  utility::CHttpDownloader downloader;
  auto running = std::async(std::launch::async, [&] {
    return downloader.download2file(services_->httpUrl(path), target, nullptr, false);
  });
  // Bounded poll until the body is flowing, so the cancel hits a read in progress.
  for (int i = 0; i < 500 && readFile(target).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(readFile(target).empty());

  const auto cancelled = std::chrono::steady_clock::now();
  downloader.cancel();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
  EXPECT_FALSE(running.get());

  // The same object downloads again once the server is quick.
  ASSERT_TRUE(services_->clearFaults());
  EXPECT_TRUE(downloader.download2file(services_->httpUrl(path), target, nullptr, true));
  EXPECT_TRUE(readFile(target) == source);
}

// A body that trickles in (2 bytes a second) is ended by the low-speed limit, which the session's
// timeout alone never reaches: every read brings a byte within it.
TEST_F(HttpDownloaderTest, TricklingBodyEndsAtTheLowSpeedLimit) {
  const std::string path = serve("trickle.bin", patternBytes(4096, 14));
  ASSERT_TRUE(
      services_->setFault("{\"path\":\"" + path + "\",\"chunk_size\":1,\"chunk_delay_ms\":500}"));
  class ShortLimitDownloader : public utility::CHttpDownloader {
   public:
    ShortLimitDownloader() { setLowSpeedLimitForTesting({100, 2}); }
  } downloader;
  const auto start = std::chrono::steady_clock::now();
  auto running = std::async(std::launch::async, [&] {
    return downloader.download2file(services_->httpUrl(path), work_.file("trickle.out"), nullptr,
                                    false);
  });
  if (running.wait_for(std::chrono::seconds(8)) != std::future_status::ready) {
    downloader.cancel();  // lets the test end
    ADD_FAILURE() << "the trickle was not cut off";
  }
  EXPECT_FALSE(running.get());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
