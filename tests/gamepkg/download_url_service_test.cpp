// The download-URL request over libcurl against kv-services' service: its fault rules and reply
// texts reach the request's rules as the real service's would (the waits between attempts are
// recorded, not slept).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/control_client.h"
#include "gamepkg/download_url_request.h"
#include "model/model_home.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"

namespace {

// Each test gets its own kv-services instance serving www_, with the game korvane9 registered
// before the test runs.
class DownloadUrlServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(services_.ok());
    // The service answers a request for appName korvane9 with this package name and address, and
    // the control call must reply exactly {"ok":true}.
    ASSERT_EQ(
        e2e::controlRequest(
            services_.httpPort(), "POST", "/_control/download-url/games",
            R"({"korvane9":{"packageName":"com.demo.game","downloadUrl":"https://h/g.apk"}})"),
        R"({"ok":true})");
  }
  gamepkg::DownloadUrlOutcome fetch() {
    gamepkg::DownloadUrlEnvironment environment;
    // Only pause is set, so every wait between attempts lands in pauses_ and the test never
    // sleeps.
    environment.pause = [this](unsigned ms) { pauses_.push_back(ms); };
    return gamepkg::fetchDownloadUrl({services_.httpUrl("/external/download/getDownLoadUrl"),
                                      "korvane9", "406", home_.path("emu/")},
                                     environment);
  }

  std::string setReply(const std::string& text) {
    return e2e::controlRequest(services_.httpPort(), "POST", "/_control/download-url/reply", text);
  }

  model_testing::ModelHome home_;
  testing_support::TempDir www_;
  // Members are initialized in declaration order, so www_ exists before services_ takes its path.
  testing_support::KvServices services_{{www_.path(), {}}};
  std::vector<unsigned> pauses_;
};

TEST_F(DownloadUrlServiceTest, RegisteredGameIsFound) {
  const gamepkg::DownloadUrlOutcome outcome = fetch();
  ASSERT_TRUE(outcome.found);
  EXPECT_EQ(outcome.entry.packageName, "com.demo.game");
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(DownloadUrlServiceTest, TwoResetsThenTheAnswer) {
  ASSERT_TRUE(services_.setFault(
      R"({"path":"/external/download/getDownLoadUrl","times":2,"reset_after":0})"));
  EXPECT_TRUE(fetch().found);
  // With times 2, the first two connections are reset and the third is answered, which gives waits
  // of 4000 then 9000 ms and three logged requests.
  EXPECT_EQ(pauses_, (std::vector<unsigned>{4000, 9000}));
  EXPECT_EQ(services_.requests("/external/download/getDownLoadUrl").size(), 3u);
}

TEST_F(DownloadUrlServiceTest, ErrorStatusCodeAndGarbageAddNothing) {
  ASSERT_TRUE(
      services_.setFault(R"({"path":"/external/download/getDownLoadUrl","times":1,"status":500})"));
  EXPECT_FALSE(fetch().found);
  ASSERT_EQ(setReply(R"({"code":500,"msg":"busy"})"), R"({"ok":true})");
  EXPECT_FALSE(fetch().found);
  ASSERT_EQ(setReply("<<garbage>>"), R"({"ok":true})");
  EXPECT_FALSE(fetch().found);
  // pauses_ accumulates over all three fetches, so an empty list means that a 500 status, an error
  // code and an unreadable reply each led to no retry.
  EXPECT_TRUE(pauses_.empty());
}

}  // namespace
