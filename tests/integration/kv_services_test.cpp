// kv-services as its clients see it: exact bytes and ranges, names that must not leave the root,
// TLS under the test CA, and the injected faults arriving as the faults they claim to be.
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "support/kv_services.h"
#include "support/temp_dir.h"

namespace {

using testing_support::KvServices;
using testing_support::TempDir;

// Several body chunks of the server, and not a round number.
constexpr size_t kFileSize = 1024 * 1024 + 517;
// Written to secret.txt beside the served root; NamesOutsideTheRootAreRefused checks that no reply
// body ever contains it, whatever the status.
const char kSecret[] = "outside the served folder";

// One request as fetch sends it: an empty range sends no Range header, an empty referer sends no
// Referer, and an empty ca leaves curl's default store.
struct Ask {
  std::string url;
  std::string range;  // Range header value; empty: none
  bool head = false;
  std::string ca;  // CA bundle; empty: the system store
  std::string user_agent = "kv-services-test";
  std::string referer;
};

// code is curl_easy_perform's result and status the last response code, which stays 0 when no
// response arrived; headers hold only the final response's.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names lower case

  // Returns an empty string for a missing header, so the tests treat "absent" and "empty" alike;
  // name must be given in lower case.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Appends each chunk as it arrives; returning size * count tells curl every byte was taken, and
// any other value would abort the transfer.
size_t onBody(char* data, size_t size, size_t count, void* out) {
  static_cast<Reply*>(out)->body.append(data, size * count);
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* out) {
  auto* reply = static_cast<Reply*>(out);
  std::string line(data, size * count);
  // A status line starts a new response, so headers of an earlier (interim) response are dropped
  // and only the last one's remain.
  if (line.rfind("HTTP/", 0) == 0)
    reply->headers.clear();
  // The status line and the blank line ending the headers have no colon and are skipped.
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // Lower-casing makes lookups case-insensitive, as HTTP header names are.
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line.substr(colon + 1);
    // Strips leading spaces and the trailing CR LF: "Content-Length: 100\r\n" becomes
    // "content-length" mapped to "100".
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n") + 1);
    // A repeated header keeps its last value.
    reply->headers[name] = value;
  }
  return size * count;
}

// One blocking transfer on a fresh handle per call, so no connection or state carries over between
// calls.
Reply fetch(const Ask& ask) {
  Reply reply;
  // The deleters free the handle and the header list on every return path, and the list lives
  // until after curl_easy_perform.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                      &curl_slist_free_all);
  if (!ask.range.empty())
    headers.reset(curl_slist_append(nullptr, ("Range: " + ask.range).c_str()));
  curl_easy_setopt(curl.get(), CURLOPT_URL, ask.url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // An empty proxy string keeps curl from using any proxy, including one set in the environment,
  // so requests always go straight to loopback.
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
  // Keeps "../" and "%2F" in the path as written, so the traversal cases reach the server
  // unnormalised.
  curl_easy_setopt(curl.get(), CURLOPT_PATH_AS_IS, 1L);
  // With NOBODY set curl sends a HEAD and reads no body.
  curl_easy_setopt(curl.get(), CURLOPT_NOBODY, ask.head ? 1L : 0L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, ask.user_agent.c_str());
  if (!ask.referer.empty())
    curl_easy_setopt(curl.get(), CURLOPT_REFERER, ask.referer.c_str());
  if (!ask.ca.empty())
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ask.ca.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reply);
  // The response code is read even when the transfer failed, so a reset or truncated reply still
  // reports the status it began with.
  reply.code = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

// One server over one file serves the whole suite; SetUp resets it before each test so faults and
// the request log never carry over.
class KvServicesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempDir>();
    // A fixed seed gives the same bytes every run, and random bytes make a misplaced slice
    // unlikely to compare equal.
    std::mt19937 random(20260622);
    content_.resize(kFileSize);
    for (char& c : content_)
      c = static_cast<char>(random());
    const std::string root = folder_->file("root");
    mkdir(root.c_str(), 0700);
    std::ofstream(root + "/data.bin", std::ios::binary) << content_;
    std::ofstream(folder_->file("secret.txt")) << kSecret;
    // A link inside the root that leads to secret.txt outside it, for the symlink escape case.
    symlink("../secret.txt", (root + "/escape").c_str());
    services_ = std::make_unique<KvServices>(KvServices::Options{root, {}});
  }
  // The server goes before the folder, so it stops before its root is removed.
  static void TearDownTestSuite() {
    services_.reset();
    folder_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(services_->ok());
    ASSERT_TRUE(services_->reset());
  }

  // A plain HTTP GET of data.bin, with a Range header only when range is given.
  static Ask get(const std::string& range = {}) {
    Ask ask;
    ask.url = services_->httpUrl("/files/data.bin");
    ask.range = range;
    return ask;
  }
  // substr clamps at the end of content_, so a length past the end yields only the bytes that
  // exist.
  static std::string slice(uint64_t first, uint64_t length) {
    return content_.substr(first, length);
  }

  static std::unique_ptr<TempDir> folder_;
  static std::unique_ptr<KvServices> services_;
  static std::string content_;
};

std::unique_ptr<TempDir> KvServicesTest::folder_;
std::unique_ptr<KvServices> KvServicesTest::services_;
std::string KvServicesTest::content_;

TEST_F(KvServicesTest, FullGetEqualsTheFileOverHttpAndHttps) {
  for (const std::string& url :
       {services_->httpUrl("/files/data.bin"), services_->httpsUrl("/files/data.bin")}) {
    Ask ask;
    ask.url = url;
    ask.ca = services_->caFile();
    const Reply reply = fetch(ask);
    EXPECT_EQ(reply.code, CURLE_OK) << url;
    EXPECT_EQ(reply.status, 200) << url;
    EXPECT_TRUE(reply.body == content_) << url;
  }
}

TEST_F(KvServicesTest, SingleRangesAnswerTheirExactBytes) {
  const uint64_t size = kFileSize;
  const std::string total = "/" + std::to_string(size);
  struct Case {
    std::string range;
    long status;
    std::string content_range;
    uint64_t first;
    uint64_t length;
  } cases[] = {
      {"bytes=0-99", 206, "bytes 0-99" + total, 0, 100},
      {"bytes=1000-", 206, "bytes 1000-" + std::to_string(size - 1) + total, 1000, size - 1000},
      {"bytes=-500", 206,
       "bytes " + std::to_string(size - 500) + "-" + std::to_string(size - 1) + total, size - 500,
       500},
      {"bytes=" + std::to_string(size - 10) + "-" + std::to_string(size + 100), 206,
       "bytes " + std::to_string(size - 10) + "-" + std::to_string(size - 1) + total, size - 10,
       10},
      {"bytes=" + std::to_string(size) + "-", 416, "bytes */" + std::to_string(size), 0, 0},
      {"bytes=-0", 416, "bytes */" + std::to_string(size), 0, 0},
      {"bytes=0-9,20-29", 200, "", 0, size},  // several ranges: the whole file
  };
  for (const Case& c : cases) {
    const Reply reply = fetch(get(c.range));
    EXPECT_EQ(reply.code, CURLE_OK) << c.range;
    EXPECT_EQ(reply.status, c.status) << c.range;
    EXPECT_EQ(reply.header("content-range"), c.content_range) << c.range;
    // A 416 carries an HTML page instead of file bytes, so only its type is checked, not its
    // length or body.
    if (c.status == 416) {
      EXPECT_EQ(reply.header("content-type").rfind("text/html", 0), 0u) << c.range;
    } else {
      EXPECT_EQ(reply.header("content-length"), std::to_string(c.length)) << c.range;
      EXPECT_TRUE(reply.body == slice(c.first, c.length)) << c.range;
    }
  }
}

TEST_F(KvServicesTest, HeadGivesSizeAndRangeSupportWithoutBody) {
  Ask ask = get();
  ask.head = true;
  const Reply reply = fetch(ask);
  EXPECT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("content-length"), std::to_string(kFileSize));
  EXPECT_EQ(reply.header("accept-ranges"), "bytes");
  EXPECT_TRUE(reply.body.empty());
}

// Encoded slashes, absolute paths and the escaping symlink must all be refused with 403; only a
// plain missing name inside the root gets 404.
TEST_F(KvServicesTest, NamesOutsideTheRootAreRefused) {
  const struct {
    const char* path;
    long status;
  } cases[] = {
      {"/files/../secret.txt", 403},
      {"/files/..%2Fsecret.txt", 403},
      {"/files/sub/..%2F..%2Fsecret.txt", 403},
      {"/files/%2Fetc%2Fpasswd", 403},
      {"/files/escape", 403},  // a symlink that leads out
      {"/files/missing.bin", 404},
  };
  for (const auto& c : cases) {
    Ask ask;
    ask.url = services_->httpUrl(c.path);
    const Reply reply = fetch(ask);
    EXPECT_EQ(reply.status, c.status) << c.path;
    // Checked for every case, so a leak is caught even under a refusing status.
    EXPECT_EQ(reply.body.find(kSecret), std::string::npos) << c.path;
  }
}

// The untrusted port's certificate is not signed by the test CA; the second request trusts the
// test CA on neither port.
TEST_F(KvServicesTest, CertificatesOutsideTheTrustedCaAreRefused) {
  Ask untrusted;
  untrusted.url =
      "https://localhost:" + std::to_string(services_->untrustedHttpsPort()) + "/files/data.bin";
  untrusted.ca = services_->caFile();
  EXPECT_EQ(fetch(untrusted).code, CURLE_PEER_FAILED_VERIFICATION);

  Ask without_ca;  // the test CA is in no system store
  without_ca.url = services_->httpsUrl("/files/data.bin");
  EXPECT_EQ(fetch(without_ca).code, CURLE_PEER_FAILED_VERIFICATION);
}

// Each rule with the curl code it must cause, the body bytes that arrive, and one header that must
// be present and one absent. A reset gives CURLE_RECV_ERROR; an early close under a Content-Length
// gives CURLE_PARTIAL_FILE; without a length the body simply ends with the connection.
TEST_F(KvServicesTest, DeliveryFaultsReachTheClient) {
  const struct {
    const char* rule;
    CURLcode code;
    size_t received;
    const char* present;  // header
    const char* absent;   // header
  } cases[] = {
      {R"({"reset_after":70000})", CURLE_RECV_ERROR, 70000, "content-length", "transfer-encoding"},
      {R"({"truncate_after":1000})", CURLE_PARTIAL_FILE, 1000, "content-length",
       "transfer-encoding"},
      {R"({"content_length":"omit"})", CURLE_OK, kFileSize, "connection", "content-length"},
      {R"({"content_length":"chunked"})", CURLE_OK, kFileSize, "transfer-encoding",
       "content-length"},
      {R"({"content_length":"chunked","reset_after":5000})", CURLE_RECV_ERROR, 5000,
       "transfer-encoding", "content-length"},
  };
  for (const auto& c : cases) {
    // Cleared first so each rule is tested alone rather than stacked on the previous one.
    ASSERT_TRUE(services_->clearFaults());
    ASSERT_TRUE(services_->setFault(c.rule)) << c.rule;
    const Reply reply = fetch(get());
    EXPECT_EQ(reply.code, c.code) << c.rule;
    EXPECT_EQ(reply.body.size(), c.received) << c.rule;
    // Whatever arrived must be the file's own leading bytes, even when the transfer broke.
    EXPECT_TRUE(content_.compare(0, reply.body.size(), reply.body) == 0) << c.rule;
    EXPECT_FALSE(reply.header(c.present).empty()) << c.rule;
    EXPECT_TRUE(reply.header(c.absent).empty()) << c.rule;
  }
}

TEST_F(KvServicesTest, StatusOverrideForTheFirstRequestOnly) {
  for (long status : {404L, 405L, 416L, 500L}) {
    ASSERT_TRUE(services_->reset());
    // With "times":1 the override applies once; the reset before each status drops any rule left
    // from the previous loop.
    ASSERT_TRUE(services_->setFault(R"({"status":)" + std::to_string(status) + R"(,"times":1})"));
    const Reply first = fetch(get());
    EXPECT_EQ(first.status, status);
    EXPECT_EQ(first.header("content-type").rfind("text/html", 0), 0u);
    EXPECT_TRUE(first.body != content_);
    const Reply second = fetch(get());
    EXPECT_EQ(second.status, 200) << status;
    EXPECT_TRUE(second.body == content_) << status;
  }
}

// HEAD is refused with 405 and Allow: GET, while a ranged GET still gets its single byte.
TEST_F(KvServicesTest, RefusedHeadLeavesGetAlone) {
  ASSERT_TRUE(services_->setFault(R"({"refuse_head":true})"));
  Ask head = get();
  head.head = true;
  const Reply refused = fetch(head);
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(refused.header("allow"), "GET");
  const Reply got = fetch(get("bytes=0-0"));
  EXPECT_EQ(got.status, 206);
  EXPECT_EQ(got.body, slice(0, 1));
}

// Every case asks for bytes 100-199: serve_range sends bytes 0-99 under a true header,
// content_range sends the asked bytes but claims 0-99, omit drops the header, and ignore_range
// answers the whole file with 200.
TEST_F(KvServicesTest, FalseRangeAnswers) {
  const std::string total = "/" + std::to_string(kFileSize);
  const struct {
    std::string rule;
    long status;
    std::string content_range;
    uint64_t first;
    uint64_t length;
  } cases[] = {
      {R"({"serve_range":"0-99"})", 206, "bytes 0-99" + total, 0, 100},
      {R"({"content_range":"bytes 0-99)" + total + R"("})", 206, "bytes 0-99" + total, 100, 100},
      {R"({"content_range":"omit"})", 206, "", 100, 100},
      {R"({"ignore_range":true})", 200, "", 0, kFileSize},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(services_->clearFaults());
    ASSERT_TRUE(services_->setFault(c.rule)) << c.rule;
    const Reply reply = fetch(get("bytes=100-199"));
    EXPECT_EQ(reply.code, CURLE_OK) << c.rule;
    EXPECT_EQ(reply.status, c.status) << c.rule;
    EXPECT_EQ(reply.header("content-range"), c.content_range) << c.rule;
    EXPECT_TRUE(reply.body == slice(c.first, c.length)) << c.rule;
  }
}

// 600000 bytes at 1000000 bytes per second need about 0.6 s; the 500 ms bound leaves slack for
// timing.
TEST_F(KvServicesTest, RateCapSpreadsTheBodyOverTime) {
  ASSERT_TRUE(services_->setFault(R"({"rate":1000000})"));
  const auto start = std::chrono::steady_clock::now();
  const Reply reply = fetch(get("bytes=0-599999"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(reply.body == slice(0, 600000));
  EXPECT_GE(elapsed, std::chrono::milliseconds(500));
}

TEST_F(KvServicesTest, RequestLogRecordsWhatWasServed) {
  // An unknown key makes setFault fail instead of being ignored.
  EXPECT_FALSE(services_->setFault(R"({"reset_afterr":1})"));  // misspelt: refused
  // The rule named "cut" applies only to requests without a Range header, so the ranged request is
  // served whole and logged with an empty rule, while the full GET is reset after 1000 bytes yet
  // still logged as 200, its status having gone out first.
  ASSERT_TRUE(services_->setFault(R"({"name":"cut","range":"absent","reset_after":1000})"));
  Ask ranged = get("bytes=0-99");
  ranged.user_agent = "agent/1.0";
  ranged.referer = "http://referer.example/";
  fetch(ranged);
  fetch(get());

  rapidjson::Document log;
  log.Parse(services_->requestLog().c_str());
  // A log that is not valid JSON fails IsObject and stops the test here.
  ASSERT_TRUE(log.IsObject() && log["requests"].IsArray());
  const auto& requests = log["requests"];
  // Only the two fetches appear; the setFault calls before them are not counted.
  ASSERT_EQ(requests.Size(), 2u);  // control calls are not logged
  const auto& first = requests[0];
  EXPECT_STREQ(first["method"].GetString(), "GET");
  EXPECT_STREQ(first["path"].GetString(), "/files/data.bin");
  EXPECT_STREQ(first["range"].GetString(), "bytes=0-99");
  EXPECT_STREQ(first["user_agent"].GetString(), "agent/1.0");
  EXPECT_STREQ(first["referer"].GetString(), "http://referer.example/");
  EXPECT_STREQ(first["server"].GetString(), "http");
  EXPECT_EQ(first["status"].GetInt(), 206);
  EXPECT_EQ(first["bytes_sent"].GetUint64(), 100u);
  EXPECT_STREQ(first["rule"].GetString(), "");
  const auto& second = requests[1];
  EXPECT_STREQ(second["range"].GetString(), "");
  EXPECT_EQ(second["status"].GetInt(), 200);
  EXPECT_EQ(second["bytes_sent"].GetUint64(), 1000u);
  EXPECT_STREQ(second["rule"].GetString(), "cut");
}

}  // namespace
