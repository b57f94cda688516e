// The console's exit statuses for the runs that end early, one row each. A run is the program's
// own composition (console front-end, application object, model) in this process against
// kv-services on loopback; the test plays the outside facts: the network, the system's bitness,
// the free space, the hardware probe and a running emulator.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/console_options.h"
#include "app/console_view.h"
#include "app/flow_front_end.h"
#include "app/qx_downloader_impl.h"
#include "flow/exit_status.h"
#include "model/config_imp.h"
#include "model/emulator_files.h"
#include "model/model_home.h"
#include "model/qx_downloader_model.h"
#include "model/ui_loop.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/model_observer_stub.h"
#include "support/private_runtime_dir.h"
#include "support/temp_dir.h"
#include "system/package_signature.h"
#include "system/settings.h"
#include "telemetry/kv_reporter.h"

extern char** environ;

namespace {

using testing_support::readFile;
using testing_support::writeFile;

// Bounds each wait on the UI loop; run returns -1 when the console has not quit within it.
constexpr auto kRunBound = std::chrono::seconds(20);
// The model's wait for the installer and the console's extra wait after it.
constexpr unsigned kInstallerWaitMs = 300;
constexpr unsigned kExtraWaitMs = 300;

// What the served packages are.
enum class Package { kDemo, kNotAProgram };

// How far the run got before it ended.
enum class Reached {
  // run and the test compare these values with >=, so their order is the order in which a run
  // passes through the stages.
  kEnvironmentCheck,  // nothing asked or fetched
  kInstallChecks,     // the game service was asked (once the environment was ready)
  kDownload,          // the package was fetched, no installer started
  kInstaller,         // the installer was started
};

// The defaults are the settings every case starts from, and each row in the instantiation changes
// exactly one field.
struct ExitCase {
  const char* name;
  int status;
  Reached reached;
  bool acceptLicense = true;
  bool online = true;
  bool emulatorRuns = false;
  bool pathIsAFile = false;
  // Passed to ModelHome; the LessThan4GiBFree row uses 4095, one MB under 4096, which is 4 GiB.
  uint64_t freeMB = 20000;
  bool is64Bit = true;
  Package package = Package::kDemo;
  const char* installerSwitches = "";
};

// Test names show the case's name, never its bytes.
void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

// The emulator's stand-in, running under the emulator's own name until the object goes.
class RunningEmulator {
 public:
  // The demo binary is copied under the emulator's player file name, so a check by process name
  // finds it.
  explicit RunningEmulator(const std::string& folder) {
    std::string program = folder + "/" + emulator_files::kPlayerFile;
    std::filesystem::copy_file(KV_DEMO_PRODUCT_BIN, program);
    std::vector<std::string> variables = {"KV_DEMO_PLAYER_MS=60000",
                                          "KV_DEMO_RECORD=" + folder + "/record.txt"};
    // envp points into `variables` and `environ`, both of which outlive the posix_spawn call; the
    // two test variables come before the inherited ones.
    std::vector<char*> envp;
    for (std::string& entry : variables)
      envp.push_back(entry.data());
    for (char** entry = environ; *entry != nullptr; ++entry)
      envp.push_back(*entry);
    envp.push_back(nullptr);
    std::vector<char*> argv = {program.data(), nullptr};
    // When the spawn fails, running() reports false, and the test's ASSERT stops before the run
    // begins.
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
  }
  // Waiting after SIGKILL reaps the child, so it leaves no zombie behind.
  ~RunningEmulator() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RunningEmulator(const RunningEmulator&) = delete;
  RunningEmulator& operator=(const RunningEmulator&) = delete;

  // With WNOHANG, waitpid returns 0 while the child runs; any other result (ended and reaped, or
  // an error) marks it gone for good, so later calls do not wait again.
  bool running() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) != 0)
      pid_ = -1;
    return pid_ > 0;
  }

 private:
  pid_t pid_ = -1;
};

// One kv-services for the whole program: the settings are read once per process.
class ConsoleExitStatusTest : public testing::TestWithParam<ExitCase> {
 public:
  // Runs once for the suite: the settings file points every host at the loopback service, and
  // KV_SETTINGS is set before any test reads the settings.
  static void SetUpTestSuite() {
    served_ = std::make_unique<testing_support::TempDir>();
    std::filesystem::copy(std::string(KV_DEMO_PACKAGE_DIR) + "/www", served_->file("www"),
                          std::filesystem::copy_options::recursive);
    // Signed by the trusted test publisher, but no program the system can start.
    const std::string publisher = std::string(KV_DEMO_PACKAGE_DIR) + "/publisher/";
    // Plain text is signed into not_a_program.exe: the signature checks pass but the file cannot
    // run.
    writeFile(served_->file("text.txt"), "no program, only text\n");
    utility::signPackage(served_->file("text.txt"), served_->file("not_a_program.exe"),
                         publisher + "publisher.pem", publisher + "publisher.key", "");
    services_ = std::make_unique<testing_support::KvServices>(
        testing_support::KvServices::Options{served_->file("www"), {}});
    const std::string host = services_->httpsUrl("");
    // The result is a [hosts] section with one "name = <https url>" line per service, then the CA
    // file and the trusted publisher chain.
    std::string settings = "[hosts]\n";
    for (const char* name :
         {"download", "release", "store", "api", "collection", "download_url_service", "web"})
      settings += std::string(name) + " = " + host + "\n";
    settings += "\n[tls]\nextra_ca_file = " + services_->caFile() +
                "\n\n[package]\ntrusted_publishers = " + publisher + "ca.pem\n";
    writeFile(served_->file("settings.ini"), settings);
    ::setenv("KV_SETTINGS", served_->file("settings.ini").c_str(), 1);
  }
  static void TearDownTestSuite() {
    services_.reset();
    served_.reset();
  }

 protected:
  // Resetting the services also clears the request log that anyDownloadRequest reads; each served
  // download file is then overwritten with the demo file or the unrunnable one, so no case
  // inherits the previous case's package.
  void SetUp() override {
    ASSERT_TRUE(services_->ok());
    ASSERT_TRUE(loop_.ok());
    ASSERT_TRUE(std::filesystem::exists(served_->file("not_a_program.exe")));
    ASSERT_TRUE(services_->reset());
    const ExitCase& c = GetParam();
    const std::filesystem::path demo = std::string(KV_DEMO_PACKAGE_DIR) + "/www/download";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(demo)) {
      if (!entry.is_regular_file())
        continue;
      const std::string served =
          served_->file("www/download/" + std::filesystem::relative(entry.path(), demo).string());
      std::filesystem::copy_file(
          c.package == Package::kDemo ? entry.path().string() : served_->file("not_a_program.exe"),
          served, std::filesystem::copy_options::overwrite_existing);
    }
    ::setenv("KV_DEMO_INSTALLER", c.installerSwitches, 1);
  }
  void TearDown() override { ::unsetenv("KV_DEMO_INSTALLER"); }

  // The whole run of `c`; its exit status, -1 when the front-end did not end it in time, -2 when
  // it did not begin.
  int run(const ExitCase& c) {
    // Every report hook does nothing; only isOnline depends on the case.
    QXDownloaderModel::Environment environment;
    environment.modulePath = [] { return std::string("/opt/dl/korvane9_406.run"); };
    environment.deviceId = [] { return std::string("device"); };
    environment.startReporter = [](const std::string&, const std::string&) {};
    environment.setReporterVersion = [](const std::string&) {};
    environment.isOnline = [online = c.online] { return online; };
    environment.reportDownloadFail = [](const std::string&) {};
    environment.reportInstallFail = [](const std::string&, bool) {};
    environment.reportExit = [](const std::string&) {};
    QXDownloaderModel model(config_, environment);
    model.init(nullptr);
    model.setInstallerWaitForTesting(kInstallerWaitMs);

    ConsoleOptions options;
    options.unattended = true;
    options.acceptLicense = c.acceptLicense;
    // A plain file placed where the install folder is asked for.
    if (c.pathIsAFile) {
      options.hasPath = true;
      options.path = home_.path("home/games");
      writeFile(options.path, "a file, not a folder");
    }
    // The console writes into this temporary file; it is read back into output_ at the end so
    // failures can print it.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::tmpfile(), &std::fclose);
    bool quit = false;
    int status = -1;
    {
      // The view's quit callback only sets `quit`, which the loop below waits for.
      auto view =
          std::make_unique<ConsoleView>(ConsoleView::Peers{.options = options,
                                                           .quit = [&quit] { quit = true; },
                                                           .buildLabel = "test",
                                                           .out = out.get(),
                                                           .extraInstallWaitMs = kExtraWaitMs});
      FlowFrontEnd console({.workflow = {.model = model,
                                         .config = config_,
                                         .settings = utility::Settings::instance(),
                                         .reporter = KVReporter::instance()},
                            .view = std::move(view)});
      QXDownloaderImpl impl({model,
                             console,
                             "/opt/dl/",
                             {},
                             [&c] { return c.is64Bit; },
                             [this] { return config_.editionCode(); },
                             [](auto onResult) { onResult(true, "", ""); },
                             [](const std::string&) {},
                             [](unsigned) {}});
      // -2 means the flow never started, which is different from -1 (started but timed out).
      if (!impl.entrance())
        return -2;
      // The stub records the game service's answer and passes every event on to the model's own
      // observer, which is restored below before the stub is destroyed.
      testing_support::ModelObserverStub listener;
      listener.gamePackageResult = [this] { gameServiceAnswered_ = true; };
      listener.next = model.observer();
      model.setObserver(&listener);
      // status is read only when the console quit in time; otherwise it stays -1.
      if (loop_.runUntil([&quit] { return quit; }, kRunBound))
        status = console.exitStatus();
      // The service's answer reaches the model through a job that would outlive it.
      if (c.reached >= Reached::kInstallChecks)
        loop_.runUntil([this] { return gameServiceAnswered_; }, kRunBound);
      model.setObserver(listener.next);
    }
    // Read after the block, once the console and front-end are gone; the model is still alive
    // here.
    installFolder_ = model.getInstallPath();
    std::rewind(out.get());
    char buffer[4096];
    // Reads until fread returns 0, which happens at the end of the file.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), out.get())) > 0;)
      output_.append(buffer, n);
    return status;
  }

  // rfind with position 0 is a prefix test on each request path logged since SetUp's reset.
  bool anyDownloadRequest() {
    const std::vector<testing_support::LoggedRequest> requests = services_->requests();
    for (const auto& request : requests) {
      if (request.path.rfind("/download/", 0) == 0)
        return true;
    }
    return false;
  }

  // Whether an installer the run started still runs (a zombie has ended).
  bool installerStillRuns() {
    // The record holds "\tpid=<n>" entries; at + 5 skips those five characters, so "...\tpid=1234"
    // leads to /proc/1234/status. A missing status file reads as empty and counts as ended, as
    // does state Z.
    const std::string text = readFile(installFolder_ + "demo_installer_started.txt");
    for (std::size_t at = text.find("\tpid="); at != std::string::npos;
         at = text.find("\tpid=", at + 1)) {
      const std::string status =
          readFile("/proc/" + std::to_string(std::atoi(text.c_str() + at + 5)) + "/status");
      if (!status.empty() && status.find("State:\tZ") == std::string::npos)
        return true;
    }
    return false;
  }

  // Stops every installer the run started; whether one was. An installer that should have
  // started is given a moment to record its start.
  bool stopStartedInstallers(bool expected) {
    const std::string record = installFolder_ + "demo_installer_started.txt";
    // Waits up to 5 seconds for the record to appear, and only when an installer was expected.
    if (expected)
      loop_.runUntil([&] { return !readFile(record).empty(); }, std::chrono::seconds(5));
    const std::string text = readFile(record);
    for (std::size_t at = text.find("\tpid="); at != std::string::npos;
         at = text.find("\tpid=", at + 1))
      ::kill(std::atoi(text.c_str() + at + 5), SIGKILL);
    // True when any installer recorded its start, whether or not it was still running.
    return !text.empty();
  }

  static inline std::unique_ptr<testing_support::TempDir> served_;
  static inline std::unique_ptr<testing_support::KvServices> services_;

  // Each case gets its own home with the case's free space, its own runtime folder, its own loop
  // and its own configuration.
  model_testing::ModelHome home_{GetParam().freeMB};
  testing_support::PrivateRuntimeDir runtime_;
  model_testing::UiLoop loop_;
  ConfigImp config_{"cn", utility::Settings::instance()};
  std::string installFolder_;
  std::string output_;
  bool gameServiceAnswered_ = false;
};

TEST_P(ConsoleExitStatusTest, EndsWithItsStatus) {
  const ExitCase& c = GetParam();
  testing_support::TempDir standInFolder;
  std::unique_ptr<RunningEmulator> emulator;
  if (c.emulatorRuns) {
    emulator = std::make_unique<RunningEmulator>(standInFolder.path());
    ASSERT_TRUE(emulator->running());
  }

  // The console's output is printed with every failed expectation.
  EXPECT_EQ(run(c), c.status) << output_;
  // A run that ends before its installer leaves none behind.
  EXPECT_FALSE(installerStillRuns()) << output_;
  const bool installerStarted = stopStartedInstallers(c.reached == Reached::kInstaller);
  // Together these checks pin down how far the run got: service asked, package fetched, installer
  // started.
  EXPECT_EQ(gameServiceAnswered_, c.reached >= Reached::kInstallChecks) << output_;
  EXPECT_EQ(anyDownloadRequest(), c.reached >= Reached::kDownload) << output_;
  EXPECT_EQ(installerStarted, c.reached == Reached::kInstaller) << output_;
  // The run must end with the emulator status without killing the emulator.
  if (emulator) {
    EXPECT_TRUE(emulator->running()) << "the running emulator is left alone";
  }
}

// One test per row, each named after its case.
INSTANTIATE_TEST_SUITE_P(Console,
                         ConsoleExitStatusTest,
                         testing::Values(ExitCase{.name = "LicenceNotAccepted",
                                                  .status = kExitLicenceNotAccepted,
                                                  .reached = Reached::kInstallChecks,
                                                  .acceptLicense = false},
                                         ExitCase{.name = "NoNetwork",
                                                  .status = kExitNoNetwork,
                                                  .reached = Reached::kEnvironmentCheck,
                                                  .online = false},
                                         ExitCase{.name = "EmulatorRunning",
                                                  .status = kExitEmulatorRunning,
                                                  .reached = Reached::kEnvironmentCheck,
                                                  .emulatorRuns = true},
                                         ExitCase{.name = "FolderIsAFile",
                                                  .status = kExitUnusableFolder,
                                                  .reached = Reached::kInstallChecks,
                                                  .pathIsAFile = true},
                                         ExitCase{.name = "LessThan4GiBFree",
                                                  .status = kExitNoSpace,
                                                  .reached = Reached::kInstallChecks,
                                                  .freeMB = 4095},
                                         ExitCase{.name = "PackageIsNoProgram",
                                                  .status = kExitPackageDamaged,
                                                  .reached = Reached::kDownload,
                                                  .package = Package::kNotAProgram},
                                         ExitCase{.name = "InstallerNeverEnds",
                                                  .status = kExitInstallTimedOut,
                                                  .reached = Reached::kInstaller,
                                                  .installerSwitches = "--hang"},
                                         ExitCase{.name = "ThirtyTwoBitSystem",
                                                  .status = kExitUnsupportedSystem,
                                                  .reached = Reached::kEnvironmentCheck,
                                                  .is64Bit = false}),
                         [](const testing::TestParamInfo<ExitCase>& info) {
                           // Gives names such as
                           // Console/ConsoleExitStatusTest.EndsWithItsStatus/NoNetwork.
                           return std::string(info.param.name);
                         });

}  // namespace
