// Whole console runs whose log upload never gets an answer: the product API accepts the
// connection and stays silent. The run still ends within the upload wait's bound with its own
// status, its failure event still reaches the collection endpoint, and a signal during that wait
// ends it at once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "integration/silent_peer.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"
#include "telemetry/control_client.h"
#include "telemetry/log_upload.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kExitDownloadFailed = 9;
constexpr int kExitInterrupted = 14;

// One installer process with a private home whose settings point every host at kv-services but
// the product API, which is the silent peer.
class ConsoleRun {
 public:
  // `silentHost`, when given, stands for every host (a network where nothing answers).
  ConsoleRun(testing_support::KvServices& services,
             const std::string& apiHost,
             const std::string& silentHost = {}) {
    const std::string home = folder_.file("home");
    const std::string runtime = folder_.file("runtime");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const std::string host = silentHost.empty() ? services.httpsUrl("") : silentHost;
    testing_support::writeFile(
        folder_.file("settings.ini"),
        "[hosts]\ndownload = " + host + "\nrelease = " + host + "\nstore = " + host +
            "\napi = " + apiHost + "\ncollection = " + host + "\ndownload_url_service = " + host +
            "\nweb = " + host + "\n\n[tls]\nextra_ca_file = " + services.caFile() +
            "\n\n[package]\ntrusted_publishers = " KV_DEMO_PACKAGE_DIR "/publisher/ca.pem\n");
    const std::string program = folder_.file("korvane9_406.run");
    std::filesystem::copy_file(DOWNLOADER_BIN, program);

    std::vector<std::string> args = {program, "--unattended", "--accept-license", "--path",
                                     home + "/games"};
    std::vector<std::string> environment = {
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/.config/",
        "XDG_RUNTIME_DIR=" + runtime,
        "KV_SETTINGS=" + folder_.file("settings.ini"),
        "KV_REGISTRY_HKLM=" + folder_.file("hklm.ini"),
        "GIO_USE_NETWORK_MONITOR=base",
        // The lines waited for are the English ones.
        "LC_ALL=en_US.UTF-8",
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "HOME" &&
          name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR" && name != "KV_SETTINGS" &&
          name != "LC_ALL")
        environment.push_back(text);
    }
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ConsoleRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  ConsoleRun(const ConsoleRun&) = delete;
  ConsoleRun& operator=(const ConsoleRun&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) { ::kill(pid_, number); }
  std::string output() const { return testing_support::readFile(output_); }

  // True once the output holds `text`, polled for at most `bound`.
  bool waitForOutput(const std::string& text, milliseconds bound) const {
    const auto deadline = Clock::now() + bound;
    while (output().find(text) == std::string::npos) {
      if (Clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
  }

  // The exit status once the process ended within `bound`, else -1 (it keeps running).
  int wait(milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline)
        return -1;
      std::this_thread::sleep_for(milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  testing_support::TempDir folder_;
  std::string output_ = folder_.file("out.txt");
  pid_t pid_ = -1;
};

class ConsoleExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(services_.ok());
    // Every download attempt fails, so the run ends with a failure whose log goes up.
    ASSERT_TRUE(services_.setFault(R"({"path_prefix":"/download/","status":503})"));
  }

  // Event keys and "fail_url"s the collection endpoint received, once it has at least one body.
  std::vector<std::pair<std::string, std::string>> collectedEvents() {
    std::vector<std::pair<std::string, std::string>> events;
    rapidjson::Document doc;
    doc.Parse(testing_support::controlCall("GET", services_.httpUrl("/_control/collected?min=1"))
                  .second.c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc["bodies"].IsArray())
      return events;
    for (const auto& body : doc["bodies"].GetArray()) {
      rapidjson::Document batch;
      batch.Parse(body["body"].GetString());
      if (!batch.IsArray())
        continue;
      for (const auto& event : batch.GetArray()) {
        const auto& properties = event["properties"];
        events.emplace_back(event["eventKey"].GetString(), properties.HasMember("fail_url")
                                                               ? properties["fail_url"].GetString()
                                                               : "<absent>");
      }
    }
    return events;
  }

  testing_support::TempDir root_;
  testing_support::KvServices services_{{root_.path(), {}}};
};

TEST_F(ConsoleExitTest, SilentUploadHostEndsTheRunWithinTheUploadBound) {
  testing_support::SilentPeer peer;
  ASSERT_TRUE(peer.ok());
  ConsoleRun run(services_, peer.url());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForOutput("The download failed", seconds(60))) << run.output();
  const auto failed = Clock::now();
  // The upload bound, the reporter's last batch (quick here) and the pause at exit.
  const int status = run.wait(milliseconds(telemetry::kLogUploadWaitMs) + seconds(8));
  ASSERT_EQ(status, kExitDownloadFailed) << run.output();
  EXPECT_GE(Clock::now() - failed, milliseconds(telemetry::kLogUploadWaitMs));
  EXPECT_GE(peer.accepted(), 1u);

  const auto events = collectedEvents();
  const auto found = std::find_if(events.begin(), events.end(),
                                  [](const auto& event) { return event.first == "download_fail"; });
  ASSERT_NE(found, events.end()) << "the failure event was lost";
  EXPECT_EQ(found->second, "");
}

// One signal abandons the upload and the run ends with its own status; a second one ends the
// process at once as interrupted.
TEST_F(ConsoleExitTest, SignalDuringTheUploadWaitEndsTheRunPromptly) {
  const struct {
    int signals;
    int status;
    milliseconds bound;
  } cases[] = {{1, kExitDownloadFailed, seconds(8)}, {2, kExitInterrupted, seconds(2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signals);
    testing_support::SilentPeer peer;
    ASSERT_TRUE(peer.ok());
    ConsoleRun run(services_, peer.url());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForOutput("The download failed", seconds(60))) << run.output();
    for (int i = 0; i < 500 && peer.accepted() == 0; ++i)
      std::this_thread::sleep_for(milliseconds(20));
    ASSERT_GE(peer.accepted(), 1u);  // the upload's address request is in flight
    run.signal(SIGINT);
    if (c.signals == 2) {
      ASSERT_TRUE(run.waitForOutput("the log upload is abandoned", seconds(2))) << run.output();
      run.signal(SIGTERM);
    }
    EXPECT_EQ(run.wait(c.bound), c.status) << run.output();
  }
}

// A signal while every host is silent (the download's probe, the download-URL service, the
// collection endpoint and the upload hosts all hang): the run ends interrupted within 3 s, having
// given up the exit report's log upload, and ends cleanly.
TEST_F(ConsoleExitTest, SignalWhileEveryHostIsSilentEndsTheRunWithinThreeSeconds) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    testing_support::SilentPeer peer;
    ASSERT_TRUE(peer.ok());
    ConsoleRun run(services_, peer.url(), peer.url());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForOutput("Installing into", seconds(30))) << run.output();
    // The probe and the service's request are in flight.
    for (int i = 0; i < 500 && peer.accepted() < 2; ++i)
      std::this_thread::sleep_for(milliseconds(20));
    const auto signalled = Clock::now();
    run.signal(signal);
    EXPECT_EQ(run.wait(seconds(10)), kExitInterrupted) << run.output();
    EXPECT_LT(Clock::now() - signalled, seconds(3)) << run.output();
  }
}

}  // namespace
