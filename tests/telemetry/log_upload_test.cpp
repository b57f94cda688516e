/*
 * Tests the log upload flow. writeCombinedLog joins each source's tail under a header line.
 * uploadLogFile zips that file, asks the API host for an upload address and sends the zip to
 * storage. The report functions send their event with the stored object name as "fail_url", or
 * empty when any step fails. One KvServices instance serves the whole suite; SetUp clears its
 * uploads, address reply and collected bodies, calls its reset, and wires a fresh KVReporter into
 * peers_. XDG_CONFIG_HOME points at a per-test folder, where appData places the logs the upload
 * reads. TearDown waits for background uploads before destroying the reporter they report through.
 */
#include "telemetry/log_upload.h"

#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "integration/silent_peer.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "telemetry/control_client.h"
#include "telemetry/kv_reporter.h"
#include "telemetry/log_archive.h"

namespace {

using testing_support::controlCall;
using testing_support::readFile;
using testing_support::writeFile;

// Bytes that show any shift or line-end conversion: every value, CR LF pairs included.
std::string patterned(size_t size, unsigned seed) {
  // The 131 step is odd, so it runs through all 256 byte values, and i/251 shifts the pattern
  // every 251 bytes; with seed 1 the first bytes are 1 and 132. A tail cut at a wrong offset or a
  // rewritten CR LF changes the expected bytes.
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + seed + i / 251) & 0xFF);
  return bytes;
}

std::string header(const std::string& name) {
  // The header ends in CR LF and then a bare LF, exactly as the combined log must hold it.
  return "==================== " + name + " ====================\r\n\n";
}

std::string tail(const std::string& bytes, size_t limit) {
  // Keeps the last `limit` bytes; 100000 bytes with limit 49152 keep bytes 50848 onward.
  return bytes.size() > limit ? bytes.substr(bytes.size() - limit) : bytes;
}

// Output of a command, or empty with `status` != 0.
std::string run(const std::string& command, int& status) {
  std::string out;
  // popen runs the command through the shell; pclose returns its wait status, 0 when it succeeded.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return out;
  }
  char buffer[65536];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    out.append(buffer, got);
  status = pclose(pipe);
  return out;
}

struct Event {
  std::string key;
  std::string failureReason;
  std::string failUrl;
};

TEST(CombinedLogTest, KeepsEachSourcesTailAfterItsHeaderLine) {
  testing_support::TempDir dir;
  const std::string own = patterned(100000, 1);
  // These sizes are one byte over the 49152 and 16384 limits, so each of these sources must lose
  // exactly its first byte.
  const std::string installer = patterned(49153, 2);
  const std::string repair = patterned(16385, 3);
  writeFile(dir.file("downloader.log"), own);
  writeFile(dir.file("qxinstall.log"), installer);
  writeFile(dir.file("qxrepairer.log"), repair);
  writeFile(dir.file("short.log"), "abc");
  // A folder named like a log cannot be read as a file; its header stays with nothing under it,
  // and the next source follows.
  mkdir(dir.file("folder.log").c_str(), 0755);

  struct Case {
    const char* name;
    std::vector<telemetry::LogSource> sources;
    std::string expected;
  } cases[] = {
      {"three tails",
       {{dir.file("downloader.log"), telemetry::kOwnLogTailLimit},
        {dir.file("qxinstall.log"), telemetry::kInstallerLogTailLimit},
        {dir.file("qxrepairer.log"), telemetry::kRepairLogTailLimit}},
       header("downloader") + tail(own, 49152) + header("qxinstall") + tail(installer, 49152) +
           header("qxrepairer") + tail(repair, 16384)},
      {"shorter than the limit is whole",
       {{dir.file("short.log"), telemetry::kRepairLogTailLimit}},
       header("short") + "abc"},
      {"unreadable source leaves its header",
       {{dir.file("folder.log"), telemetry::kInstallerLogTailLimit},
        {dir.file("qxrepairer.log"), telemetry::kRepairLogTailLimit}},
       header("folder") + header("qxrepairer") + tail(repair, 16384)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same output path is rewritten for each case, so the file holds only that case's sources.
    ASSERT_TRUE(telemetry::writeCombinedLog(dir.file("combined.log"), c.sources));
    EXPECT_EQ(readFile(dir.file("combined.log")), c.expected);
  }
  // A missing parent folder makes the write return false.
  EXPECT_FALSE(telemetry::writeCombinedLog(dir.file("missing/combined.log"), {}));
}

class LogUploadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The services live for the whole suite and go away after its last test; SetUp clears their
    // state between tests.
    served_ = std::make_unique<testing_support::TempDir>();
    services_ = std::make_unique<testing_support::KvServices>(
        testing_support::KvServices::Options{served_->path(), {}});
    // Local time east of UTC, so a local stamp where UTC belongs (or the reverse) shows.
    setenv("TZ", "CST-8", 1);
    // tzset makes the new TZ take effect for localtime_r.
    tzset();
  }
  static void TearDownTestSuite() {
    services_.reset();
    served_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(services_->ok());
    setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
    // The results of these DELETE calls are ignored.
    controlCall("DELETE", services_->httpUrl("/_control/uploads"));
    controlCall("DELETE", services_->httpUrl("/_control/upload-url/reply"));
    controlCall("DELETE", services_->httpUrl("/_control/collected"));
    services_->reset();
    KVReporter::Options options;
    options.endpoint = services_->httpUrl("/collection/biz/upload");
    options.signingSalt = "0123456789abcdefghi";
    options.signingMultiplier = 7;
    reporter_ = std::make_unique<KVReporter>(options);
    // "mac-1" reappears as "mac" in the address request body.
    reporter_->init("openid-1", "mac-1");
    peers_.reporter = reporter_.get();
    peers_.apiHost = "http://127.0.0.1:" + std::to_string(services_->httpPort());
  }
  void TearDown() override {
    // Uploads still running report through reporter_, so they must end before it is destroyed.
    telemetry::waitForLogUploads();
    reporter_.reset();
    unsetenv("XDG_CONFIG_HOME");
  }

  std::string appData(const std::string& rest) const { return home_.path() + "/" + rest; }
  void writeLog(const std::string& rest, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(appData(rest)).parent_path());
    writeFile(appData(rest), bytes);
  }
  bool copyFolderExists() const {
    struct stat st {};
    // The upload works in downloader/log_copy, so a folder still there means its cleanup did not
    // run.
    return stat(appData("downloader/log_copy").c_str(), &st) == 0;
  }

  // The events the collection endpoint received, once at least `count` bodies arrived.
  std::vector<Event> collectedEvents(int count) {
    const auto [status, text] =
        controlCall("GET", services_->httpUrl("/_control/collected?min=" + std::to_string(count)));
    std::vector<Event> events;
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    if (status != 200 || !doc.IsObject())
      return events;
    for (const auto& body : doc["bodies"].GetArray()) {
      rapidjson::Document batch;
      batch.Parse(body["body"].GetString());
      for (const auto& event : batch.GetArray()) {
        const auto& properties = event["properties"];
        auto text = [&](const char* name) {
          // "<absent>" tells a missing member from an empty one, so an empty "fail_url" is known
          // to be present.
          return properties.HasMember(name) ? std::string(properties[name].GetString())
                                            : std::string("<absent>");
        };
        events.push_back({event["eventKey"].GetString(), text("failure_reason"), text("fail_url")});
      }
    }
    return events;
  }

  // The storage's view: {address request bodies, stored object names}.
  std::pair<std::vector<std::string>, std::vector<std::string>> storage() {
    rapidjson::Document doc;
    doc.Parse(controlCall("GET", services_->httpUrl("/_control/uploads")).second.c_str());
    std::pair<std::vector<std::string>, std::vector<std::string>> seen;
    for (const auto& body : doc["address_requests"].GetArray())
      seen.first.push_back(body.GetString());
    for (const auto& object : doc["objects"].GetArray()) {
      seen.second.push_back(object["objectName"].GetString());
      // Every stored object must have arrived with the zip content type.
      EXPECT_STREQ(object["content_type"].GetString(), "application/zip");
    }
    return seen;
  }

  static std::unique_ptr<testing_support::TempDir> served_;
  static std::unique_ptr<testing_support::KvServices> services_;
  testing_support::TempDir home_;
  std::unique_ptr<KVReporter> reporter_;
  telemetry::LogUploadPeers peers_;
};

std::unique_ptr<testing_support::TempDir> LogUploadTest::served_;
std::unique_ptr<testing_support::KvServices> LogUploadTest::services_;

TEST_F(LogUploadTest, UploadsOneZipEntryWithTheTailsAndRemovesTheCopyFolder) {
  const std::string own = patterned(100000, 4);
  const std::string repair = patterned(10000, 5);
  writeLog("downloader/downloader.log", own);
  // A missing source is left out entirely, header included, unlike an unreadable one.
  writeLog("tenwhirl9/log/qxrepairer.log", repair);  // no installer log

  bool success = false;
  std::string objectName;
  int calls = 0;
  // This call ends with its callback already run once, which is checked right after.
  telemetry::uploadLogFile(
      false,
      [&](bool ok, const std::string& name) {
        ++calls;
        success = ok;
        objectName = name;
      },
      peers_);

  ASSERT_EQ(calls, 1);
  ASSERT_TRUE(success);
  EXPECT_FALSE(copyFolderExists());
  const auto [requests, objects] = storage();
  ASSERT_EQ(requests.size(), 1u);
  // The address request is pretty-printed JSON with four-space indents, and its "mac" is the
  // reporter's second init argument.
  EXPECT_EQ(requests[0],
            "{\n    \"documentType\": \"zip\",\n    \"contentType\": \"application/zip\",\n"
            "    \"mac\": \"mac-1\",\n    \"type\": 1\n}");
  // Exactly one object is stored, under the name the callback reported.
  ASSERT_EQ(objects, std::vector<std::string>{objectName});

  const auto [status, bytes] =
      controlCall("GET", services_->httpUrl("/_control/uploads/object?name=" + objectName));
  ASSERT_EQ(status, 200);
  testing_support::TempDir fetched;
  const std::string zip = fetched.file("fetched.zip");
  writeFile(zip, bytes);

  int rc = 0;
  const std::string names = run("unzip -Z1 " + zip, rc);
  ASSERT_EQ(rc, 0);
  // The zip holds one entry, named from the local date and time.
  const std::regex oneEntry(R"(downloader_log_\d{4}-\d\d-\d\d_\d\d_\d\d_\d\d\.log\n)");
  ASSERT_TRUE(std::regex_match(names, oneEntry)) << names;
  const std::string entry = names.substr(0, names.size() - 1);
  EXPECT_EQ(run("unzip -p " + zip + " " + entry, rc),
            header("downloader") + tail(own, 49152) + header("qxrepairer") + repair);
  EXPECT_EQ(rc, 0);

  // The name carries local time; the entry's MS-DOS stamp is UTC.
  char local[32];
  const time_t now = time(nullptr);
  struct tm parts {};
  localtime_r(&now, &parts);
  strftime(local, sizeof(local), "%Y-%m-%d_%H", &parts);
  EXPECT_NE(entry.find(local), std::string::npos) << entry;
  std::smatch stamp;
  // unzip prints entry times as yyyymmdd.hhmmss; read as UTC, the stamp must fall within two
  // minutes of now, which a local stamp several hours off under the TZ set above would miss.
  const std::string details = run("unzip -Z -T " + zip, rc);
  ASSERT_TRUE(std::regex_search(details, stamp, std::regex(R"((\d{8})\.(\d{6}) )"))) << details;
  struct tm utc {};
  strptime((stamp[1].str() + stamp[2].str()).c_str(), "%Y%m%d%H%M%S", &utc);
  EXPECT_LE(std::abs(static_cast<long>(timegm(&utc) - now)), 120L) << details;
}

TEST_F(LogUploadTest, FailuresStillSendTheEventWithAnEmptyFailUrl) {
  writeLog("downloader/downloader.log", "line\r\n");
  // Each case breaks a different step: an error code, a reply without objectName, a reply that is
  // not JSON, an HTTP error from the address API, or a refused PUT; the expected log line names
  // where the upload stopped.
  struct Case {
    const char* name;
    std::string reply;  // replaces the address API's reply when set
    std::string fault;  // a fault rule
    std::string logLine;
  } cases[] = {
      {"code 500", R"({"code":500,"msg":"storage down","data":{}})", "",
       "error code 500 msg storage down"},
      {"no objectName", R"({"code":200,"msg":"ok","data":{"url":"http://127.0.0.1:1/x"}})", "",
       "uploadUrl or downloadUrl is empty"},
      {"not JSON", "<html>oops", "", "data is not json"},
      {"address status 500", "",
       R"({"path":"/mnq/oss/mnq/error-log-temporary-upload-url","status":500})",
       "data is not json"},
      {"PUT refused", "", R"({"method":"PUT","path_prefix":"/oss/","status":403})", "upload end 0"},
  };
  // Collected bodies build up across cases, so the n-th case waits for n bodies and checks the
  // last event.
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_->reset();
    // The reply override is cleared each time, so a case without one gets the address API's own
    // answer.
    controlCall("DELETE", services_->httpUrl("/_control/upload-url/reply"));
    if (!c.reply.empty())
      controlCall("POST", services_->httpUrl("/_control/upload-url/reply"), c.reply);
    if (!c.fault.empty()) {
      ASSERT_TRUE(services_->setFault(c.fault));
    }

    testing_support::LogCapture log;
    // With false, the upload is over when the call returns, since its log line and the folder
    // removal are checked at once.
    telemetry::reportInstallFail("errorcode_1603", false, peers_);
    EXPECT_TRUE(log.contains("KVOSSUploadHelper::uploadFile", c.logLine)) << log.text();
    EXPECT_FALSE(copyFolderExists());
    const std::vector<Event> events = collectedEvents(++sent);
    ASSERT_EQ(events.size(), static_cast<size_t>(sent));
    EXPECT_EQ(events.back().key, "downloader_install_fail");
    EXPECT_EQ(events.back().failureReason, "errorcode_1603");
    EXPECT_EQ(events.back().failUrl, "");
  }
}

TEST_F(LogUploadTest, EachReportSendsItsEventWithTheStoredObjectName) {
  writeLog("downloader/downloader.log", "line\r\n");
  testing_support::LogCapture log;
  telemetry::reportDownloadFail("0_0", peers_);
  // waitForLogUploads blocks until every started upload ends; three stored objects show that no
  // attempt lost its files in the shared copy folder to another.
  telemetry::reportInstallFail("no_path", true, peers_);
  telemetry::reportExit("downloading", peers_);
  telemetry::waitForLogUploads();

  EXPECT_FALSE(copyFolderExists());
  const std::vector<std::string> objects = storage().second;
  ASSERT_EQ(objects.size(), 3u) << "an attempt lost its files to another one";
  reporter_->shutdown();  // whatever is still queued leaves now
  const std::vector<Event> events = collectedEvents(1);
  ASSERT_EQ(events.size(), 3u);
  std::map<std::string, Event> byKey;
  for (const Event& event : events) {
    byKey[event.key] = event;
    // Each event's "fail_url" must be one of the stored object names.
    EXPECT_NE(std::find(objects.begin(), objects.end(), event.failUrl), objects.end())
        << event.key << " " << event.failUrl;
  }
  EXPECT_EQ(byKey["download_fail"].failureReason, "0_0");
  EXPECT_EQ(byKey["downloader_install_fail"].failureReason, "no_path");
  EXPECT_EQ(byKey["downloader_exit"].failureReason, "downloading");
  EXPECT_TRUE(log.contains("telemetry::reportExit",
                           "upload log file end " + byKey["downloader_exit"].failUrl))
      << log.text();
}

TEST_F(LogUploadTest, NoCombinedLogGivesFalseAndTheEventStillLeaves) {
  // A file where the log folder belongs makes the combined log impossible, so the callback gets
  // false and an empty name, and no address is requested.
  writeLog("downloader", "a file where the log folder belongs");
  bool result = true;
  std::string name = "unchanged";
  telemetry::uploadLogFile(
      false,
      [&](bool ok, const std::string& objectName) {
        result = ok;
        name = objectName;
      },
      peers_);
  EXPECT_FALSE(result);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(storage().first.empty());

  // The event still leaves, with an empty "fail_url".
  telemetry::reportExit("downloading", peers_);
  const std::vector<Event> events = collectedEvents(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "downloader_exit");
  EXPECT_EQ(events[0].failUrl, "");
}

// An API host that accepts and never answers holds neither a wait for uploads nor a synchronous
// report past its bound, and an abort ends an attempt at once; every event still leaves, with an
// empty "fail_url".
TEST_F(LogUploadTest, SilentApiHostIsAbortedAtTheBoundAndTheEventsStillLeave) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  // The peer accepts connections and never answers.
  testing_support::SilentPeer peer;
  ASSERT_TRUE(peer.ok());
  writeLog("downloader/downloader.log", "line\r\n");
  telemetry::LogUploadPeers silent = peers_;
  silent.apiHost = peer.url();
  // waitMs bounds how long a synchronous report waits for its upload.
  silent.waitMs = 1000;
  // An aborted transfer ends within about a second.
  const milliseconds slack(2500);

  auto start = Clock::now();
  telemetry::reportDownloadFail("0_0", silent);
  // False: the upload still hangs when the 1000 ms wait ends.
  EXPECT_FALSE(telemetry::waitForLogUploads(1000));
  EXPECT_LT(Clock::now() - start, milliseconds(1000) + slack);

  start = Clock::now();
  telemetry::reportExit("downloading", silent);
  EXPECT_LT(Clock::now() - start, milliseconds(silent.waitMs) + slack);

  telemetry::reportInstallFail("no_path", true, silent);
  // Waits until the peer has accepted a third connection, so this report's address request is in
  // flight when the abort comes.
  for (int i = 0; i < 500 && peer.accepted() < 3; ++i)
    std::this_thread::sleep_for(milliseconds(10));
  ASSERT_EQ(peer.accepted(), 3u);  // its address request is in flight
  start = Clock::now();
  // After the abort, the unbounded wait must return true within the slack.
  telemetry::abortLogUploads();
  EXPECT_TRUE(telemetry::waitForLogUploads());
  EXPECT_LT(Clock::now() - start, slack);

  EXPECT_FALSE(copyFolderExists());
  reporter_->shutdown();
  std::vector<Event> events = collectedEvents(1);
  ASSERT_EQ(events.size(), 3u);
  // The events may arrive in any order; sorting by key fixes the order to compare.
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.key < b.key; });
  const char* keys[] = {"download_fail", "downloader_exit", "downloader_install_fail"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].key, keys[i]);
    EXPECT_EQ(events[i].failUrl, "");
  }
}

}  // namespace
