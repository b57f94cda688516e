// KVCurlDownloader against kv-services on loopback: JSON posts and the PUT upload.
#include "transfer/curl_downloader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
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

}  // namespace
