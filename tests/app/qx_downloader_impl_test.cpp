/*
 * Checks that QXDownloaderImpl::entrance either goes on, showing the main frame and reporting one
 * start, or stops without showing or reporting anything, with an exit status and stderr text that
 * depend on why it stopped. The fixture points XDG_RUNTIME_DIR at a temporary folder made private
 * with mode 0700, and its destructor restores or unsets the old value. Each case builds its
 * condition, keeps it alive through a shared_ptr while a fresh model, front end and
 * QXDownloaderImpl are made and entered, and captures stderr around the whole run.
 */
#include "app/qx_downloader_impl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "flow/exit_status.h"
#include "model/config_imp.h"
#include "model/model_home.h"
#include "model/qx_downloader_model.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "system/named_mutex.h"
#include "system/settings.h"
#include "system/window_ipc.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records each showMainFrame call, and hasMainFrame answers true only after one; every other hook
// does nothing, and exitStatus always reports kExitInstalled.
class FakeFrontEnd : public QXDownloaderFrontEnd {
 public:
  void showMainFrame() override {
    shown = true;
    calls.push_back("showMainFrame");
  }
  void showInstallErrorBox(const InstallErrorBox&) override {}
  void markDamagedPackage() override {}
  void onVTStatus(bool, const std::string&, const std::string&) override {}
  void show32BitNotice() override {}
  bool hasMainFrame() const override { return shown; }
  void hideForShutdown() override {}
  int exitStatus() const override { return kExitInstalled; }

  bool shown = false;
  std::vector<std::string> calls;
};

class QXDownloaderImplTest : public ::testing::Test {
 protected:
  // The previous value is saved so the destructor can put it back, or unset the variable when
  // there was none.
  QXDownloaderImplTest() : config_("cn", settings_) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
      savedRuntime_ = old;
    ::chmod(runtime_.path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  ~QXDownloaderImplTest() override {
    if (savedRuntime_)
      ::setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

  model_testing::ModelHome home_;
  testing_support::TempDir runtime_;
  std::optional<std::string> savedRuntime_;
  const utility::Settings settings_;
  ConfigImp config_;
};

TEST_F(QXDownloaderImplTest, EntranceStopsVisiblyWithoutAChannel) {
  // The pid keeps parallel test processes apart; the same name serves the channel, the squatting
  // receiver and the named mutex.
  const std::string name = "{kv-test-entrance-" + std::to_string(::getpid()) + "}";
  struct Case {
    const char* what;
    // Returns what must stay alive during the entrance.
    std::function<std::shared_ptr<void>()> arrange;
    bool runs;
    int status;
    const char* stderrLine;
  };
  const Case cases[] = {
      {"private runtime folder", [] { return nullptr; }, true, kExitInstalled, ""},
      {"runtime folder open to others",
       [&]() -> std::shared_ptr<void> {
         ::chmod(runtime_.path().c_str(), 0755);
         // A shared_ptr that owns a null pointer still runs its deleter, so the folder returns to
         // 0700 when kept is released at the end of the case.
         return std::shared_ptr<void>(nullptr,
                                      [&](void*) { ::chmod(runtime_.path().c_str(), 0700); });
       },
       false, kExitChannelUnavailable,
       "The installer channel could not be made (the runtime folder "},
      {"channel name held by another receiver",
       [&]() -> std::shared_ptr<void> {
         // Creating a receiver under the name first leaves the impl's own channel creation to
         // fail.
         auto squatter = std::make_shared<utility::WindowIPC>();
         squatter->create(name, nullptr, nullptr);
         return squatter;
       },
       false, kExitChannelUnavailable, "see downloader.log); the installer stops"},
      {"another installer runs",
       [&]() -> std::shared_ptr<void> {
         // Holding the named mutex makes the impl see another installer already running.
         return utility::usystem::createNamedMutex(name, false, true);
       },
       false, kExitAlreadyRunning, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QXDownloaderModel::Environment environment;
    environment.setReporterVersion = [](const std::string&) {};
    QXDownloaderModel model(config_, environment);
    FakeFrontEnd frontEnd;
    std::vector<std::string> started;
    testing_support::LogCapture log;
    // kept outlives the impl's inner scope and goes at the end of the loop body, also on the
    // continue path.
    std::shared_ptr<void> kept = c.arrange();
    ::testing::internal::CaptureStderr();
    bool runs = false;
    int status = -1;
    {
      // The impl lives in its own scope so that its destructor has run before stderr is collected
      // and before the next case reuses the name.
      QXDownloaderImpl impl(
          {model, frontEnd, "/program/", name, [] { return true; }, [] { return 3; }, [](auto) {},
           [&](const std::string& ext) { started.push_back(ext); }, [](unsigned) {}});
      runs = impl.entrance();
      status = impl.entranceExitStatus();
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(runs, c.runs);
    if (c.runs) {
      EXPECT_THAT(frontEnd.calls, ElementsAre("showMainFrame"));
      EXPECT_EQ(started.size(), 1u);
      EXPECT_EQ(errors, "");
      continue;
    }
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(frontEnd.calls.empty()) << "nothing is shown";
    EXPECT_TRUE(started.empty()) << "nothing is reported as started";
    // An empty expected line means stderr must stay empty; otherwise the text must appear and the
    // log must also carry the entrance's channel message.
    if (*c.stderrLine == '\0') {
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_THAT(errors, HasSubstr(c.stderrLine));
      EXPECT_TRUE(log.contains("QXDownloaderImpl::entrance", "installer channel not created"));
    }
  }
}

}  // namespace
