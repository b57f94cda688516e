/*
 * Tests the conversion report against a local kv-services instance. Each test calls
 * telemetry::reportBaiduActivity with ConversionPeers whose second address is the service's local
 * HTTP port. It then reads what the service received through its control route and checks the
 * captured log lines. SetUp stops a test at once when the services did not start.
 */
#include "telemetry/conversion_report.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "support/kv_services.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "telemetry/control_client.h"

namespace {

using testing_support::controlCall;

class ConversionReportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(services_.ok()); }

  // {body, platform header} of every report received.
  std::vector<std::pair<std::string, std::string>> received() {
    rapidjson::Document doc;
    // A failed control call or a reply that is not an object gives an empty list instead of
    // failing on doc["reports"].
    doc.Parse(controlCall("GET", services_.httpUrl("/_control/conversions")).second.c_str());
    std::vector<std::pair<std::string, std::string>> reports;
    if (!doc.IsObject())
      return reports;
    for (const auto& report : doc["reports"].GetArray())
      reports.emplace_back(report["body"].GetString(), report["platform"].GetString());
    return reports;
  }

  testing_support::TempDir served_;
  testing_support::KvServices services_{{served_.path(), {}}};
  // Only the second peer is the local service; the first appears inside the posted body as the
  // base of the click URL, as the expected body below shows.
  telemetry::ConversionPeers peers_{"http://cn.korvane.example/",
                                    "http://127.0.0.1:" + std::to_string(services_.httpPort())};
};

TEST_F(ConversionReportTest, SendsTheClickIdAndTypeAsOneArrayElement) {
  testing_support::LogCapture log;
  EXPECT_TRUE(telemetry::reportBaiduActivity("abc", telemetry::kConversionDownloadStarted, peers_));

  // The click id "abc" is added as bd_vid to the first peer's URL, and kConversionDownloadStarted
  // arrives as newType 5, in a one-element array.
  const std::string body =
      R"([{"logidUrl":"http://cn.korvane.example/?n=6120&bd_vid=abc","newType":5}])";
  EXPECT_EQ(received(), (std::vector<std::pair<std::string, std::string>>{{body, "GW"}}));
  EXPECT_TRUE(log.contains("telemetry::reportBaiduActivity", "start report baidu abc"));
  EXPECT_TRUE(log.contains("telemetry::reportBaiduActivity", "post body: " + body));
  EXPECT_TRUE(log.contains("telemetry::reportBaiduActivity",
                           R"(baidu ret:1, {"code":200,"msg":"success"})"))
      << log.text();
}

TEST_F(ConversionReportTest, WithoutAClickIdNothingIsLoggedOrSent) {
  testing_support::LogCapture log;
  // An empty click id makes the call return false before it logs or sends anything.
  EXPECT_FALSE(telemetry::reportBaiduActivity("", telemetry::kConversionInstallFinished, peers_));
  EXPECT_TRUE(log.lines().empty()) << log.text();
  EXPECT_TRUE(received().empty());
}

TEST_F(ConversionReportTest, AFailedAnswerIsOnlyLogged) {
  // The fault makes the service answer 503 on the report path; the report is still recorded once,
  // and the last log line starts with the same result prefix that a success logs.
  ASSERT_TRUE(services_.setFault(R"({"path":"/common/baidu/ocpc","status":503})"));
  testing_support::LogCapture log;
  telemetry::reportBaiduActivity("abc", telemetry::kConversionInstallFinished, peers_);
  EXPECT_EQ(received().size(), 1u);  // sent once, never retried
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().message.rfind("baidu ret:1, ", 0), 0u) << log.text();
}

}  // namespace
