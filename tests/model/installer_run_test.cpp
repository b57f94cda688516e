// The installer run on the install thread, with a script standing in for the offline installer:
// its arguments, the package location file, the bounded wait and how the outcomes combine with
// the installer's own success report.
#include "model/qx_downloader_model.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/config_imp.h"
#include "model/model_home.h"
#include "model/ui_loop.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/model_observer_stub.h"
#include "system/settings.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;

// Runs the model's installer step against a real child process, mostly a shell script written as
// the package file, and waits on a UI loop for the outcomes that the model posts to its observer.
class InstallerRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // Outcomes reach the observer through this loop, so a broken loop would make every runUntil
    // below fail.
    ASSERT_TRUE(loop_.ok());
    // Model writes cachepath.data into this folder, so the folder must exist before any install.
    std::filesystem::create_directories(home_.configDir() + "kvdownloader");
    QXDownloaderModel::Environment environment;
    // A module name of "korvane9_406.run" gives openid 406, which appears as "-openid=406" in the
    // installer's parameters.
    environment.modulePath = [] { return std::string("/opt/dl/korvane9_406.run"); };
    environment.deviceId = [] { return std::string("device"); };
    environment.startReporter = [](const std::string&, const std::string&) {};
    environment.setReporterVersion = [](const std::string&) {};
    // Every failure report is kept with its mode, e.g. "no_path async".
    environment.reportInstallFail = [this](const std::string& reason, bool asynchronous) {
      installFailReports_.push_back(reason + (asynchronous ? " async" : " sync"));
    };
    environment.reportExit = [this](const std::string& reason) { exitReports_.push_back(reason); };
    model_ = std::make_unique<QXDownloaderModel>(config_, environment);
    model_->init(nullptr);
    // applyPackageVersion supplies the version code that packageFilePath needs, and it is called
    // before the install path is set and the folder is created.
    model_->applyPackageVersion();
    model_->setInstallPath(folder_);
    std::filesystem::create_directories(folder_);
    observer_.installFinished = [this] { outcomes_.push_back("finished"); };
    // Each failure kind becomes a fixed string, so a whole run compares as one vector.
    observer_.installFailed = [this](testing_support::ModelObserverStub::InstallerFailure failure) {
      using Failure = testing_support::ModelObserverStub::InstallerFailure;
      outcomes_.push_back(failure == Failure::kNotStarted   ? "failed not started"
                          : failure == Failure::kTimedOut   ? "failed timed out"
                          : failure == Failure::kIncomplete ? "failed incomplete"
                                                            : "failed wait");
    };
    model_->setObserver(&observer_);
  }

  void TearDown() override {
    // The model is destroyed first, then any installer still alive is killed by its recorded pid.
    model_.reset();
    killInstaller();
  }

  // An installer a test leaves running.
  void killInstaller() {
    // Pid file appears only once a script has run its mv, so an existing file always holds a
    // complete pid.
    if (std::filesystem::exists(pidFile())) {
      ::kill(std::stoi(readFile(pidFile())), SIGKILL);
      std::filesystem::remove(pidFile());
    }
  }

  // A package that records its pid, then runs `body`.
  void writeInstaller(const std::string& body) {
    // Writing to a ".tmp" file and then renaming it keeps a reader from seeing a partly written
    // pid.
    writeFile(model_->packageFilePath(), "#!/bin/sh\necho $$ > '" + pidFile() + ".tmp'\nmv '" +
                                             pidFile() + ".tmp' '" + pidFile() + "'\n" + body +
                                             "\n");
    ASSERT_EQ(::chmod(model_->packageFilePath().c_str(), 0755), 0);
  }
  std::string pidFile() const { return home_.path("installer.pid"); }

  // Splits a file into lines without their newline characters.
  std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> all;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);)
      all.push_back(line);
    return all;
  }

  model_testing::ModelHome home_;
  model_testing::UiLoop loop_;
  const utility::Settings settings_;
  ConfigImp config_{"cn", settings_};
  testing_support::ModelObserverStub observer_;
  std::unique_ptr<QXDownloaderModel> model_;
  // Contains a blank and ends with '/', to show that the path travels as one argument; it is built
  // from home_, which is declared earlier.
  const std::string folder_ = home_.path("my games/Korvane 9/");
  std::vector<std::string> outcomes_;
  std::vector<std::string> installFailReports_;
  std::vector<std::string> exitReports_;
};

TEST_F(InstallerRunTest, InstallerGetsItsArgumentsAndThePackageLocation) {
  // The signed demo installer, reporting on a channel nobody listens to.
  std::filesystem::copy_file(
      std::string(KV_DEMO_PACKAGE_DIR) + "/www/download/tenwhirl9/kvinst_9.5.17_qcdrop.exe",
      model_->packageFilePath());
  ASSERT_EQ(::chmod(model_->packageFilePath().c_str(), 0755), 0);
  // The process id makes the channel name unique to this test process.
  const std::string channel = "--channel=model-test-" + std::to_string(::getpid());
  ASSERT_EQ(::setenv("KV_DEMO_INSTALLER", channel.c_str(), 1), 0);
  model_->startInstall();
  EXPECT_EQ(model_->workflowState(), QXDownloaderModel::kInstalling);
  // Waits for the first outcome that the install thread posts to the observer.
  ASSERT_TRUE(loop_.runUntil([&] { return !outcomes_.empty(); }));

  EXPECT_EQ(outcomes_, std::vector<std::string>{"finished"});
  EXPECT_EQ(model_->workflowState(), QXDownloaderModel::kFinished);
  // In the parameter string the path is quoted, and the script sees the same path as a single
  // unquoted argument.
  EXPECT_EQ(model_->installerParameters(),
            "-silence -downloader -openid=406 -path=\"" + folder_ + "\"");
  ::unsetenv("KV_DEMO_INSTALLER");
  // The folder with its blanks and trailing separator arrives as one argument.
  const std::vector<std::string> started = lines(folder_ + "demo_installer_started.txt");
  ASSERT_EQ(started.size(), 1u);
  // The demo installer logs its arguments tab-separated; the path keeps its trailing '/'.
  EXPECT_TRUE(started[0].ends_with("\t-silence\t-downloader\t-openid=406\t-path=" + folder_))
      << started[0];
  EXPECT_TRUE(std::filesystem::exists(folder_ + "qxplayer.exe"));
  // cachepath.data holds the full path of the package file.
  EXPECT_EQ(readFile(home_.configDir() + "kvdownloader/cachepath.data"), model_->packageFilePath());
  EXPECT_TRUE(std::filesystem::is_directory(folder_ + "data"));
  // After a successful install the package is not marked for deletion, and no failure is reported.
  EXPECT_FALSE(model_->deletePackage());
  EXPECT_TRUE(installFailReports_.empty());
}

TEST_F(InstallerRunTest, TimeoutCombinesWithTheInstallersSuccessReport) {
  const struct {
    const char* name;
    bool successBeforeTimeout;
    unsigned waitMs;
    std::vector<std::string> outcomes;
    int state;
  } cases[] = {
      {"success reported first", true, 3000, {"finished"}, QXDownloaderModel::kFinished},
      {"success reported late",
       false,
       300,
       {"failed timed out", "finished"},
       QXDownloaderModel::kInstalled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    outcomes_.clear();
    // Each case records a download anew, so the check that the record is cleared at the end
    // applies to both.
    ASSERT_TRUE(config_.setDownloadingVersion(folder_));
    // exec makes the sleep replace the shell, so the recorded pid is the process that keeps
    // running.
    writeInstaller("exec sleep 60");
    model_->setInstallerWaitForTesting(c.waitMs);
    model_->startInstall();
    if (c.successBeforeTimeout) {
      // Success is reported only once the script has started and recorded its pid.
      ASSERT_TRUE(loop_.runUntil([&] { return std::filesystem::exists(pidFile()); }));
      model_->onInstallerSucceeded();
    } else {
      ASSERT_TRUE(loop_.runUntil([&] { return !outcomes_.empty(); }));
      EXPECT_EQ(model_->workflowState(), QXDownloaderModel::kInstalling);
      model_->onInstallerSucceeded();
    }
    ASSERT_TRUE(loop_.runUntil([&] { return outcomes_.size() == c.outcomes.size(); }));
    // Drains any further posts, so an extra outcome would show up in the comparison.
    loop_.drain();
    EXPECT_EQ(outcomes_, c.outcomes);
    EXPECT_EQ(model_->workflowState(), c.state);
    // A 60-second script outlives either wait, so both cases count as timed out.
    EXPECT_TRUE(model_->installerTimedOut());
    EXPECT_FALSE(model_->deletePackage());  // a timeout is no failure
    EXPECT_EQ(config_.getDownloadingVersion(), "");
    // The end of the run stops the installer that outlived its wait.
    const pid_t installer = std::stoi(readFile(pidFile()));
    // kill with signal 0 only checks whether the process still exists.
    EXPECT_TRUE(model_->endInstaller());
    if (::kill(installer, 0) == 0) {
      ADD_FAILURE() << "the installer outlived the end of the run";
      killInstaller();
    }
    // Removing the pid file makes the next case wait for its own script's pid.
    std::filesystem::remove(pidFile());
  }
}

TEST_F(InstallerRunTest, MissingPackageIsReportedAndDeletedAtTheEnd) {
  // No package file was written, so the installer cannot start.
  model_->startInstall();
  ASSERT_TRUE(loop_.runUntil([&] { return !outcomes_.empty(); }));
  EXPECT_EQ(outcomes_, std::vector<std::string>{"failed not started"});
  // Both reports are sent asynchronously, and the package is then marked for deletion.
  EXPECT_EQ(installFailReports_, (std::vector<std::string>{"no_path async", "runerror_2 async"}));
  EXPECT_TRUE(model_->deletePackage());

  // The end of the run deletes the marked package and reports a quit during the download once.
  writeFile(model_->packageFilePath(), "package");
  model_->setQuitWhileDownloading();
  // Calling clear twice shows that the quit during a download is reported only once, and that the
  // file written after the failure is still deleted.
  model_->clear();
  model_->clear();
  EXPECT_TRUE(model_->isQuitting());
  EXPECT_FALSE(std::filesystem::exists(model_->packageFilePath()));
  EXPECT_EQ(exitReports_, std::vector<std::string>{"downloading"});
}

// How an installer's end is judged: only this run's proof counts, a crash is a failure even
// after a success report, and the installer's own error is its one failure.
enum class Channel { kSilent, kError, kSuccess };  // what the installer reported on its channel

// One case of the parameterized test below.
struct Verdict {
  const char* name;
  const char* body;        // the installer's script after recording its pid
  bool stalePlayer;        // the folder holds an earlier installation's player, a day old
  Channel channel;         // reported as the installer starts
  const char* outcome;     // "" when the model posts none
  const char* failReport;  // "" when none
};

// Lets gtest print a case by its name.
void PrintTo(const Verdict& c, std::ostream* os) {
  *os << c.name;
}

class InstallerVerdictTest : public InstallerRunTest,
                             public testing::WithParamInterface<Verdict> {};

TEST_P(InstallerVerdictTest, OnlyThisRunsProofCounts) {
  const Verdict& c = GetParam();
  const std::string player = folder_ + "qxplayer.exe";
  // The day-old time stamp means that a rewrite with the same content and size can still be told
  // apart from the earlier file.
  if (c.stalePlayer) {
    writeFile(player, "an earlier installation");
    std::filesystem::last_write_time(
        player, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  }
  std::string body = c.body;
  // Replaces every PLAYER placeholder, six characters long, with the quoted player path, which
  // contains a blank.
  for (std::size_t at; (at = body.find("PLAYER")) != std::string::npos;)
    body.replace(at, 6, "'" + player + "'");
  writeInstaller(body);
  testing_support::LogCapture log;
  model_->startInstall();
  // As the channel does.
  if (c.channel == Channel::kError)
    model_->setWorkflowState(QXDownloaderModel::kInstallFailed);
  else if (c.channel == Channel::kSuccess)
    model_->onInstallerSucceeded();
  // The own-error case posts no outcome, so the wait also ends on its log line.
  ASSERT_TRUE(loop_.runUntil([&] {
    return !outcomes_.empty() || log.text().find("after reporting its error") != std::string::npos;
  })) << log.text();
  loop_.drain();
  EXPECT_EQ(outcomes_,
            *c.outcome ? std::vector<std::string>{c.outcome} : std::vector<std::string>{});
  EXPECT_EQ(installFailReports_,
            *c.failReport ? std::vector<std::string>{c.failReport} : std::vector<std::string>{});
}

// Proof of success is a player written during this run plus a clean exit; a signal death fails
// even after a success report, and an installer that reported its own error gets neither an
// outcome nor a failure report at its end.
INSTANTIATE_TEST_SUITE_P(
    Installer,
    InstallerVerdictTest,
    testing::Values(
        Verdict{"FreshPlayerAndCleanExit", "cp /bin/true PLAYER; exit 0", false, Channel::kSilent,
                "finished", ""},
        Verdict{"NothingWritten", "exit 0", false, Channel::kSilent, "failed incomplete",
                "runerror_incomplete async"},
        Verdict{"EarlierPlayerOnly", "exit 0", true, Channel::kSilent, "failed incomplete",
                "runerror_incomplete async"},
        // Same file, same size: only its time tells that this run wrote it.
        Verdict{"EarlierPlayerRewrittenInPlace", "printf 'an earlier installation' > PLAYER", true,
                Channel::kSilent, "finished", ""},
        Verdict{"CrashAfterWritingThePlayer", "cp /bin/true PLAYER; kill -SEGV $$", false,
                Channel::kSilent, "failed incomplete", "runerror_incomplete async"},
        Verdict{"CrashAfterReportingSuccess", "cp /bin/true PLAYER; kill -SEGV $$", false,
                Channel::kSuccess, "failed incomplete", "runerror_incomplete async"},
        Verdict{"OwnErrorThenItsEnd", "sleep 0.2; exit 1", false, Channel::kError, "", ""}),
    [](const testing::TestParamInfo<Verdict>& info) { return std::string(info.param.name); });

}  // namespace
