// KVCurlDownloader against kv-services on loopback: JSON posts and the PUT upload; against a peer
// that never answers, the limits every request has.
#include "transfer/curl_downloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>

#include "integration/silent_peer.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "transfer/request_defaults.h"
#include "transfer/tls_trust.h"

namespace {

using testing_support::KvServices;

// kv-services answers POST /echo with the body it received, PUT /upload/<name> with 200.
constexpr char kEchoPath[] = "/echo";
constexpr char kUploadPath[] = "/upload/logs.zip";

class CurlDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_ = std::make_unique<KvServices>(KvServices::Options{files_.path(), {}});
    ASSERT_TRUE(services_->ok());
  }
  void TearDown() override { transfer::setExtraCaFile(""); }

  testing_support::TempDir files_;
  std::unique_ptr<KvServices> services_;
  KVCurlDownloader curl_;
};

TEST_F(CurlDownloaderTest, PostReturnsWhatTheServerAnswered) {
  const std::string body = R"({"game":"\u6e38\u620f","n":1})";
  std::string response;
  EXPECT_TRUE(curl_.postRequestUtf8(body, response, services_->httpUrl(kEchoPath), {"X-Extra: 1"}));
  EXPECT_EQ(response, body);
  const auto posts = services_->requestsWhen([](const auto& found) { return !found.empty(); });
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].userAgent, transfer::kDefaultUserAgent);

  // An error status is still a completed exchange: the caller judges the page.
  ASSERT_TRUE(services_->setFault(R"({"method":"POST","path":"/echo","status":500})"));
  response.clear();
  EXPECT_TRUE(curl_.postRequest(body, response, services_->httpUrl(kEchoPath), {}));
  EXPECT_NE(response.find("500"), std::string::npos) << response;
}

TEST_F(CurlDownloaderTest, PostFailsWithoutAnExchange) {
  std::string response = "kept";
  // Nothing listens on the port kv-services' HTTP server had before it stopped.
  const std::string url = services_->httpUrl(kEchoPath);
  services_.reset();
  EXPECT_FALSE(curl_.postRequest("{}", response, url, {}));
  EXPECT_EQ(response, "kept");
}

TEST_F(CurlDownloaderTest, PostVerifiesCertificates) {
  const struct {
    bool untrustedServer;
    bool extraCa;
    bool expected;
  } cases[] = {{false, true, true}, {false, false, false}, {true, true, false}};
  for (const auto& c : cases) {
    transfer::setExtraCaFile(c.extraCa ? services_->caFile() : "");
    const int port = c.untrustedServer ? services_->untrustedHttpsPort() : services_->httpsPort();
    const std::string url = "https://localhost:" + std::to_string(port) + kEchoPath;
    std::string response;
    EXPECT_EQ(curl_.postRequest("{}", response, url, {}), c.expected) << url;
  }
}

TEST_F(CurlDownloaderTest, UploadSucceedsOnlyWith200) {
  const std::string archive = files_.file("logs.zip");
  testing_support::writeFile(archive, testing_support::patternBytes(300000, 1));
  EXPECT_TRUE(curl_.uploadFile(archive, services_->httpUrl(kUploadPath), "application/zip"));

  ASSERT_TRUE(services_->setFault(R"({"method":"PUT","status":201})"));
  EXPECT_FALSE(curl_.uploadFile(archive, services_->httpUrl(kUploadPath), "application/zip"));

  EXPECT_FALSE(curl_.uploadFile(files_.file("missing.zip"), services_->httpUrl(kUploadPath),
                                "application/zip"));
}

TEST_F(CurlDownloaderTest, TheStorageHostsReplyNeverReachesStdout) {
  const std::string archive = files_.file("logs.zip");
  testing_support::writeFile(archive, "zip");
  ASSERT_TRUE(services_->setFault(R"({"method":"PUT","status":403})"));  // with an HTML page

  const std::string captured = files_.file("stdout.txt");
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_TRUE(saved >= 0 && file >= 0);
  ::dup2(file, STDOUT_FILENO);
  const bool uploaded =
      curl_.uploadFile(archive, services_->httpUrl(kUploadPath), "application/zip");
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(file);

  EXPECT_FALSE(uploaded);
  EXPECT_EQ(testing_support::readFile(captured), "");
}

// The upload address, the PUT and the collection endpoint, each against a peer that accepts the
// connection and never answers: the low-speed limit ends every one.
TEST_F(CurlDownloaderTest, EveryRequestEndsWithinItsLimitsWhenThePeerNeverAnswers) {
  testing_support::SilentPeer peer;
  ASSERT_TRUE(peer.ok());
  const std::string archive = files_.file("logs.zip");
  testing_support::writeFile(archive, testing_support::patternBytes(30000, 2));
  const KVCurlLimits limits{2000, 100, 2};
  // libcurl measures the speed over its last five seconds, so a body sent at once keeps the PUT
  // above the limit for that long.
  const auto bound = std::chrono::seconds(limits.lowSpeedSeconds + 10);

  const struct {
    const char* name;
    std::function<bool(KVCurlDownloader&)> call;
  } cases[] = {
      {"upload address",
       [&](KVCurlDownloader& curl) {
         std::string reply;
         return curl.postRequestUtf8(R"({"documentType":"zip"})", reply,
                                     peer.url("/mnq/oss/mnq/error-log-temporary-upload-url"), {});
       }},
      {"PUT",
       [&](KVCurlDownloader& curl) {
         return curl.uploadFile(archive, peer.url("/oss/logs.zip"), "application/zip");
       }},
      {"collection endpoint",
       [&](KVCurlDownloader& curl) {
         std::string reply;
         return curl.postRequestUtf8("[]", reply, peer.url("/collection/biz/upload"),
                                     {"timestamp: 1700000000000", "signature: 0123abcd"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KVCurlDownloader curl;
    curl.setLimits(limits);
    const auto start = std::chrono::steady_clock::now();
    std::future<bool> result = std::async(std::launch::async, [&] { return c.call(curl); });
    if (result.wait_for(bound) != std::future_status::ready) {
      curl.abort();  // lets the test end; the request itself had no bound
      ADD_FAILURE() << "still waiting after " << bound.count() << " s";
    }
    EXPECT_FALSE(result.get());
    // Cut by the low-speed limit, not refused.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(limits.lowSpeedSeconds));
  }
  EXPECT_EQ(peer.accepted(), 3u);
}

}  // namespace
