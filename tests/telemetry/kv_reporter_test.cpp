/*
 * Tests KVReporter end to end against a local HTTPS collection endpoint. Each test builds a
 * reporter from options(), with fixed clock, tick count and event-id sources, queues events
 * through the events catalogue, and reads what the endpoint collected through its HTTP control
 * route. That route also tells whether the endpoint accepted each body's signature. The reporter
 * sends from its own thread, so tests wait either on the route's min parameter or on the sender's
 * log lines through waitForLines. SetUp makes the endpoint's CA file trusted by the transfer
 * layer, and TearDown clears it again.
 */
#include "telemetry/kv_reporter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "support/kv_services.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "telemetry/event_catalogue.h"
#include "transfer/curl_handle.h"
#include "transfer/tls_trust.h"

namespace {

// Fixed seconds keep the body and its timestamp reproducible.
constexpr std::int64_t kEpochSeconds = 1700000000;
constexpr char kDeviceId[] = "2-0123456789abcdef0123456789abcdef";

// libcurl write callback; returning the full count tells libcurl every byte was taken.
size_t collect(char* data, size_t size, size_t count, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * count);
  return size * count;
}

// One body as the endpoint reports it: raw text, the timestamp sent with it, whether its signature
// checked out, and how many events it held.
struct Collected {
  std::string body;
  std::string timestamp;
  bool signatureOk = false;
  unsigned events = 0;
};

class KVReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(services_.ok());
    // The reporter posts over HTTPS to a service whose certificate comes from the service's own
    // CA, so that CA file must be trusted first.
    transfer::setExtraCaFile(services_.caFile());
  }
  void TearDown() override { transfer::setExtraCaFile(""); }

  KVReporter::Options options() {
    KVReporter::Options o;
    o.endpoint = services_.httpsUrl(KVReporter::kUploadPath);
    o.epochSeconds = [] { return kEpochSeconds; };
    o.tickCount = [] { return std::uint64_t{98765234}; };
    // Ids count up from 1, so the first event gets 00000001_0000_4000_8000_000000000001 and the
    // stored body file can hold exact ids.
    o.newEventId = [this] {
      char id[40];
      const unsigned n = ++nextId_;
      std::snprintf(id, sizeof(id), "%08X_0000_4000_8000_%012X", n, n);
      return std::string(id);
    };
    return o;
  }

  // The bodies the endpoint has received, once there are at least `min` (bounded wait there).
  std::vector<Collected> collected(unsigned min) {
    std::string text;
    CurlEasyPtr curl = KVMakeCurlHandle();
    // With min 0 the answer is what has arrived so far, which tests use to check that nothing was
    // sent yet; the 20-second transfer timeout covers the endpoint's bounded wait.
    const std::string url = services_.httpUrl("/_control/collected?min=" + std::to_string(min));
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &text);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 20000L);
    std::vector<Collected> bodies;
    if (curl_easy_perform(curl.get()) != CURLE_OK)
      return bodies;
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    // Any transport or shape failure gives an empty list, which a test sees as nothing collected.
    if (doc.HasParseError() || !doc.IsObject() || !doc["bodies"].IsArray())
      return bodies;
    for (const auto& b : doc["bodies"].GetArray()) {
      bodies.push_back({b["body"].GetString(), b["timestamp"].GetString(),
                        b["signature_ok"].GetBool(), b["events"].GetUint()});
    }
    return bodies;
  }

  // Waits (bounded) until the log holds `count` lines of `message` from the sending thread.
  bool waitForLines(const std::string& message, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t seen = 0;
      for (const auto& line : log_.lines())
        seen += line.function == "KVReporter::_threadReport" && line.message == message;
      if (seen >= count)
        return true;
      // Polls every 5 ms until the 10-second deadline.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  testing_support::TempDir root_;
  testing_support::KvServices services_{{root_.path(), {}}};
  testing_support::LogCapture log_;
  std::atomic<unsigned> nextId_{0};
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(KVReporterTest, FlushSendsTheExactBodySigned) {
  KVReporter reporter(options());
  reporter.setEmulatorVersion("0900051700");
  reporter.init("406", kDeviceId);
  std::string extField = "korvane9_406";
  events::startDownload(extField, reporter);
  // The event took its value when queued, so changing extField afterwards must not reach the body.
  extField = "changed before the batch is built";
  events::userCancel(events::CancelCase::kWinXp, reporter);

  const std::vector<Collected> bodies = collected(1);
  ASSERT_EQ(bodies.size(), 1u);
  // The body must match the stored file byte for byte, so any change in member order, spacing or
  // fixed values shows up.
  EXPECT_EQ(bodies[0].body, readFile(KV_TELEMETRY_TEST_DATA "/two_events_body.json"));
  // With the tick count 98765234, the expected timestamp is the fixed seconds in milliseconds plus
  // the tick count's last three digits, 234.
  EXPECT_EQ(bodies[0].timestamp, "1700000000234");
  EXPECT_TRUE(bodies[0].signatureOk);
  EXPECT_EQ(bodies[0].events, 2u);
}

TEST_F(KVReporterTest, ThreeReportsWakeTheSenderAndGoInOneArray) {
  KVReporter reporter(options());
  // An empty first argument gives an empty "openid", and without setEmulatorVersion no
  // "mnq_version" member appears.
  reporter.init("", kDeviceId);
  events::downloaderStartInstall(reporter);
  events::downloaderStartInstallFail(events::kReasonSpaceNotEnough, reporter);
  // After two events nothing has been sent yet; the third report wakes the sender, and all three
  // leave in one array.
  EXPECT_TRUE(collected(0).empty());
  events::startInstall(reporter);

  const std::vector<Collected> bodies = collected(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0].events, 3u);
  EXPECT_TRUE(bodies[0].signatureOk);
  rapidjson::Document doc;
  doc.Parse(bodies[0].body.c_str());
  ASSERT_TRUE(doc.IsArray() && doc.Size() == 3);
  EXPECT_STREQ(doc[0]["eventKey"].GetString(), "downloader_start_install");
  EXPECT_STREQ(doc[1]["properties"]["failure_reason"].GetString(), "space_notEnough");
  EXPECT_STREQ(doc[2]["eventKey"].GetString(), "start_install");
  for (const auto& event : doc.GetArray()) {
    const auto& properties = event["properties"];
    EXPECT_FALSE(properties.HasMember("mnq_version"));
    // The device id fills both "mnq_mac" and "device_id".
    EXPECT_STREQ(properties["mnq_mac"].GetString(), kDeviceId);
    EXPECT_STREQ(properties["device_id"].GetString(), kDeviceId);
    EXPECT_STREQ(properties["openid"].GetString(), "");
  }
}

TEST_F(KVReporterTest, EmptyWakeSendsNothing) {
  KVReporter reporter(options());
  reporter.init("406", kDeviceId);
  // Flushing an empty queue makes the sender log "no body" and go back to waiting, hence a second
  // "waitfor event" line and nothing collected.
  reporter.flush();
  ASSERT_TRUE(waitForLines("no body", 1));
  ASSERT_TRUE(waitForLines("waitfor event", 2));
  EXPECT_TRUE(collected(0).empty());
}

TEST_F(KVReporterTest, WrongSaltIsCaughtByTheEndpoint) {
  KVReporter::Options o = options();
  // A different salt gives a signature the endpoint rejects with 403; the body is still collected,
  // and the reporter only logs the answer.
  o.signingSalt = "another-salt-abcdef";
  KVReporter reporter(o);
  reporter.init("406", kDeviceId);
  events::downloadFail(events::kReasonDownloadFail, "", reporter);
  const std::vector<Collected> bodies = collected(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_FALSE(bodies[0].signatureOk);
  EXPECT_TRUE(waitForLines("report ret:{\"code\":403,\"msg\":\"bad signature\"}", 1));
}

TEST_F(KVReporterTest, ShutdownSendsWhatIsQueued) {
  KVReporter reporter(options());
  reporter.init("406", kDeviceId);
  // Waiting until the sender is idle means the event is queued after it started waiting, so
  // shutdown itself must send it.
  ASSERT_TRUE(waitForLines("waitfor event", 1));
  events::downloaderJump("https://www.korvane.example/", reporter);
  reporter.shutdown();
  const std::vector<Collected> bodies = collected(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0].events, 1u);
  EXPECT_NE(bodies[0].body.find("\"link_address\": \"https://www.korvane.example/\""),
            std::string::npos);
}

TEST_F(KVReporterTest, EventsQueuedDuringTheLastPostLeaveAtShutdown) {
  // The first answer trickles for about a second; the run's last event is queued meanwhile.
  ASSERT_TRUE(services_.setFault(
      R"({"path":"/collection/biz/upload","times":1,"chunk_size":1,"chunk_delay_ms":50})"));
  KVReporter reporter(options());
  reporter.init("406", kDeviceId);
  ASSERT_TRUE(waitForLines("waitfor event", 1));
  for (int i = 0; i < 3; ++i)
    events::callMnq(reporter);
  // The first batch of three is now in flight; the event queued next has to leave in a second post
  // at shutdown.
  ASSERT_TRUE(waitForLines("post report quest", 1));
  events::downloaderJump("https://www.korvane.example/", reporter);
  reporter.shutdown();
  const std::vector<Collected> bodies = collected(2);
  ASSERT_EQ(bodies.size(), 2u);
  // The endpoint lists a body once its slow answer is over, so the two may come in either order.
  std::vector<unsigned> counts = {bodies[0].events, bodies[1].events};
  std::sort(counts.begin(), counts.end());
  // Counts of 1 and 3 show the in-flight post split the events into two batches.
  EXPECT_EQ(counts, (std::vector<unsigned>{1, 3}));
  EXPECT_TRUE(bodies[0].signatureOk && bodies[1].signatureOk);
}

TEST_F(KVReporterTest, ShutdownEndsWithinItsBoundWhenTheEndpointHangs) {
  // With no "times" limit, every upload answer sends one byte per 10 seconds.
  ASSERT_TRUE(services_.setFault(
      R"({"path":"/collection/biz/upload","chunk_size":1,"chunk_delay_ms":10000})"));
  KVReporter reporter(options());
  reporter.init("406", kDeviceId);
  events::callMnq(reporter);
  ASSERT_EQ(collected(1).size(), 1u);  // the post is in flight and will not finish

  const auto start = std::chrono::steady_clock::now();
  reporter.shutdown();
  const auto took = std::chrono::steady_clock::now() - start;
  // It waited its whole bound for the hanging post, and not much longer.
  EXPECT_GE(took, std::chrono::milliseconds(KVReporter::kShutdownBoundMs));
  EXPECT_LT(took, std::chrono::milliseconds(KVReporter::kShutdownBoundMs + 1000));
  // Then the abort hook ended the post: the sender finishes on its own soon after.
  auto ended = [&] {
    // Any "report ret:" line means the sender's post has ended.
    for (const auto& line : log_.lines())
      if (line.message.rfind("report ret:", 0) == 0)
        return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ended()) << "the aborted post kept the sender busy";
}

}  // namespace

namespace {

// Events queued before init leave together in the first batch.
TEST_F(KVReporterTest, CatalogueGivesEachEventItsProperties) {
  KVReporter reporter(options());
  // installErrorCodeReason(1603) gives "errorcode_1603", as the expected properties show.
  events::downloaderInstallFail(events::installErrorCodeReason(1603), "logs/a.zip", reporter);
  events::userCancel(events::CancelCase::kDownloading, reporter);
  events::userCancel(events::CancelCase::kInstalled, reporter);
  events::userCancel(events::CancelCase::kNormal, reporter);
  events::noVtDisplay("Maker", "", reporter);
  // All five events were queued before init, and they leave together in the first body.
  reporter.init("406", kDeviceId);

  const std::vector<Collected> bodies = collected(1);
  ASSERT_EQ(bodies.size(), 1u);
  rapidjson::Document doc;
  doc.Parse(bodies[0].body.c_str());
  ASSERT_TRUE(doc.IsArray() && doc.Size() == 5);
  // Event-specific members follow "openid", in the catalogue's order.
  const std::vector<std::vector<std::string>> expected = {
      {"downloader_install_fail", "failure_reason", "errorcode_1603", "fail_url", "logs/a.zip"},
      {"user_cancel", "cancel_reason", "downloading", "timing", "DL_ING"},
      {"user_cancel", "cancel_reason", "installed", "timing", "DL_DONE"},
      {"user_cancel", "cancel_reason", "normal", "timing", "UN_DL"},
      {"downloader_no_vt_kv5_display", "motherboard_brand", "Maker", "motherboard_name", ""},
  };
  for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
    EXPECT_EQ(doc[i]["eventKey"].GetString(), expected[i][0]);
    std::vector<std::string> tail;
    bool afterOpenid = false;
    // rapidjson keeps members in insertion order, so everything after "openid" is compared in the
    // catalogue's order.
    for (const auto& member : doc[i]["properties"].GetObject()) {
      if (afterOpenid) {
        tail.push_back(member.name.GetString());
        tail.push_back(member.value.GetString());
      }
      afterOpenid = afterOpenid || std::string(member.name.GetString()) == "openid";
    }
    EXPECT_EQ(tail, std::vector<std::string>(expected[i].begin() + 1, expected[i].end())) << i;
  }
}

// A file name's stray bytes (Latin-1, a cut sequence) reach the body as U+FFFD, so a strict
// endpoint still takes the batch; valid text stays as it was.
TEST_F(KVReporterTest, InvalidBytesLeaveAsReplacementCharacters) {
  KVReporter reporter(options());
  // A custom builder puts raw bytes in the event: "\xE9" is a lone Latin-1 byte, and "\xC3" is a
  // UTF-8 lead byte cut off by ".", and each must become one U+FFFD.
  reporter.report("download_start", [](rapidjson::Value& properties, KVReporter::Allocator& a) {
    properties.AddMember("ext",
                         rapidjson::Value("kor"
                                          "\xE9"
                                          "vane"
                                          "\xC3"
                                          ".run",
                                          a),
                         a);
    properties.AddMember("name", rapidjson::Value("模拟器", a), a);
  });
  // The stray byte in the openid is replaced the same way.
  reporter.init(
      "406"
      "\xFF",
      kDeviceId);
  reporter.flush();

  const std::vector<Collected> bodies = collected(1);
  ASSERT_EQ(bodies.size(), 1u);
  rapidjson::Document doc;
  doc.Parse(bodies[0].body.c_str());
  ASSERT_TRUE(doc.IsArray() && doc.Size() == 1) << bodies[0].body;
  const auto& properties = doc[0]["properties"];
  EXPECT_STREQ(properties["ext"].GetString(), "kor\uFFFDvane\uFFFD.run");
  EXPECT_STREQ(properties["openid"].GetString(), "406\uFFFD");
  // Valid multi-byte UTF-8 passes unchanged, and the signature still checks out over the cleaned
  // body.
  EXPECT_STREQ(properties["name"].GetString(), "模拟器");
  EXPECT_TRUE(bodies[0].signatureOk);
}

}  // namespace
