// Package acquisition against kv-services: reuse of a verified package, the attempt chain, the
// signature check of reused and downloaded packages, and quitting during the chain.
#include "model/qx_downloader_model.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kv_sign/test_publisher.h"
#include "log/log.h"
#include "model/config_imp.h"
#include "model/model_home.h"
#include "model/ui_loop.h"
#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/log_capture.h"
#include "support/model_observer_stub.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "system/package_signature.h"
#include "system/settings.h"

namespace {

using testing_support::KvServices;
using testing_support::readFile;
using testing_support::writeFile;

// The first attempt of the chain requests this path (the tests check
// services_->requests(kVersionedPath)); SetUp serves the signed package under it, minus the
// leading '/'.
constexpr char kVersionedPath[] = "/download/tenwhirl9/kvinst_9.5.17_qcdrop.exe";
// Handed to the model through setInstallerUrl; the chain logs "download by spare" when it moves on
// to this address.
constexpr char kSparePath[] = "/files/spare.exe";
// The function name the download thread's log lines carry; log_.contains matches only lines of
// that thread.
constexpr char kThread[] = "QXDownloaderModel::_threadDownloadPlayer";
// Above the libcurl downloader's 1 MiB minimum, so that every attempt can succeed.
constexpr std::size_t kContentSize = 1536 * 1024;

// Sets up two publisher chains, one trusted through settings and one not, plus a server with the
// signed package at both addresses and a model whose observer counts finished and failed runs.
class PackageAcquisitionTest : public testing::Test {
 protected:
  void SetUp() override {
    // Model results reach the observer through the UI dispatcher; without it ended() could never
    // see a count change.
    ASSERT_TRUE(loop_.ok());
    // "ca" and "leaf" form the trusted chain: settings.ini lists ca.pem under trusted_publishers.
    ASSERT_TRUE(kv_sign::makePublisherCa(pki_.file("ca.pem"), pki_.file("ca.key"), "Test CA"));
    ASSERT_TRUE(kv_sign::makePublisherLeaf(pki_.file("ca.pem"), pki_.file("ca.key"),
                                           pki_.file("leaf.pem"), pki_.file("leaf.key"), "Pub"));
    // "other" and "olf" form a second, independent chain that is never listed, for the
    // untrusted-publisher case.
    ASSERT_TRUE(kv_sign::makePublisherCa(pki_.file("other.pem"), pki_.file("other.key"), "X"));
    ASSERT_TRUE(kv_sign::makePublisherLeaf(pki_.file("other.pem"), pki_.file("other.key"),
                                           pki_.file("olf.pem"), pki_.file("olf.key"), "Y"));
    // 1.5 MiB of seed-7 pattern bytes: the unsigned body that every signed variant wraps.
    writeFile(pki_.file("content"), testing_support::patternBytes(kContentSize, 7));
    signedPackage_ = signWith("leaf", "signed");

    std::filesystem::create_directories(served_.file("download/tenwhirl9"));
    // substr(1) drops the leading '/', so the served file sits at the same path the URL names.
    writeFile(served_.file(std::string(kVersionedPath).substr(1)), signedPackage_);
    writeFile(served_.file("spare.exe"), signedPackage_);
    services_ = std::make_unique<KvServices>(KvServices::Options{served_.path(), {}});
    ASSERT_TRUE(services_->ok());

    // Points the download host at the local server, so the versioned address resolves there.
    writeFile(pki_.file("settings.ini"),
              "[hosts]\ndownload=" + services_->httpUrl("") +
                  "\n[package]\ntrusted_publishers=" + pki_.file("ca.pem") + "\n");
    settings_ =
        utility::Settings::load(pki_.file("settings.ini"), utility::Settings::MissingFile::kReport);
    config_ = std::make_unique<ConfigImp>("cn", settings_);
    newModel();
  }

  // The model goes first: its destruction waits for its threads, which still use the observer,
  // server and config that members declared earlier would otherwise destroy later.
  void TearDown() override { model_.reset(); }

  // Builds a model on the current config_; failure reasons are collected and the network always
  // counts as online.
  void newModel() {
    QXDownloaderModel::Environment environment;
    environment.setReporterVersion = [](const std::string&) {};
    environment.isOnline = [] { return true; };
    environment.reportDownloadFail = [this](const std::string& reason) {
      failReasons_.push_back(reason);
    };
    model_ = std::make_unique<QXDownloaderModel>(*config_, environment);
    model_->applyPackageVersion();
    model_->setInstallerUrl(services_->httpUrl(kSparePath));
    model_->setInstallPath(installDir_);
    observer_.downloaded = [this] { ++downloaded_; };
    observer_.downloadFailed = [this] { ++failed_; };
    model_->setObserver(&observer_);
  }

  // The content signed by publisher `leaf` ("leaf" trusted, "olf" not).
  std::string signWith(const std::string& leaf, const std::string& name) {
    // Signs the shared content into pki_/name with the chosen certificate and key and returns the
    // signed bytes; EXPECT rather than ASSERT because the function returns a value.
    EXPECT_TRUE(utility::signPackage(pki_.file("content"), pki_.file(name),
                                     pki_.file(leaf + ".pem"), pki_.file(leaf + ".key"), ""));
    return readFile(pki_.file(name));
  }

  // Waits up to runUntil's default 60 seconds for either observer count to move; false means
  // timeout, so callers ASSERT it.
  bool ended() {
    return loop_.runUntil([&] { return downloaded_ + failed_ > 0; });
  }

  // Declared first so it is built first and destroyed last: HOME, the config folders and the fake
  // disk exist for every later member.
  model_testing::ModelHome home_;
  model_testing::UiLoop loop_;
  testing_support::LogCapture log_;
  testing_support::TempDir pki_;
  testing_support::TempDir served_;
  std::unique_ptr<KvServices> services_;
  utility::Settings settings_;
  std::unique_ptr<ConfigImp> config_;
  testing_support::ModelObserverStub observer_;
  std::unique_ptr<QXDownloaderModel> model_;
  // Initialised from home_, which works only because home_ is declared earlier; the name contains
  // a space.
  const std::string installDir_ = home_.path("inst dir/");
  std::string signedPackage_;
  int downloaded_ = 0;
  int failed_ = 0;
  std::vector<std::string> failReasons_;
};

TEST_F(PackageAcquisitionTest, VerifiedPackagePresentIsUsedWithNoRequest) {
  std::filesystem::create_directories(installDir_);
  // The package file lies inside installDir_, so the folder has to exist first.
  writeFile(model_->packageFilePath(), signedPackage_);
  model_->realDownloadPlayer();
  ASSERT_TRUE(ended());
  EXPECT_EQ(downloaded_, 1);
  // Not a single request reached the server: the present package was reused.
  EXPECT_TRUE(services_->requests().empty());
  struct stat info {};
  ASSERT_EQ(stat(model_->packageFilePath().c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);  // it may run now that it verified
}

// A full-size package takes seconds to verify: the window must not freeze meanwhile.
TEST_F(PackageAcquisitionTest, PackagePresentIsVerifiedOffTheUiThread) {
  // setLogHook takes a lambda without captures, so the state it updates lives in statics.
  static std::thread::id uiThread;
  static std::atomic<int> verifications;
  static std::atomic<int> onUiThread;
  uiThread = std::this_thread::get_id();
  verifications = 0;
  onUiThread = 0;
  const common::LogHook previous = common::logHook();
  common::setLogHook([](const char* function, int, const char*) {
    if (std::string(function) == "utility::verifyPackageSignature") {
      ++verifications;
      if (std::this_thread::get_id() == uiThread)
        ++onUiThread;
    }
  });
  std::filesystem::create_directories(installDir_);
  writeFile(model_->packageFilePath(), signedPackage_);
  model_->realDownloadPlayer();
  const bool ended = this->ended();
  // The previous hook is restored before any ASSERT can return early and leave this one installed.
  common::setLogHook(previous);
  ASSERT_TRUE(ended);
  EXPECT_EQ(downloaded_, 1);
  // Exactly one verification: the present package's; nothing was downloaded.
  EXPECT_EQ(verifications, 1);
  EXPECT_EQ(onUiThread, 0);
}

TEST_F(PackageAcquisitionTest, RefusedPackagePresentIsDeletedAndDownloadedAgain) {
  std::string tampered = signedPackage_;
  // Flipping one bit breaks the signature while the size stays the same.
  tampered[1000] ^= 0x01;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"tampered", tampered},
      {"unsigned", readFile(pki_.file("content"))},
      {"untrusted publisher", signWith("olf", "untrusted")},
  };
  std::filesystem::create_directories(installDir_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(services_->reset());
    downloaded_ = 0;
    writeFile(model_->packageFilePath(), c.bytes);
    model_->realDownloadPlayer();
    ASSERT_TRUE(ended());
    EXPECT_EQ(downloaded_, 1);
    EXPECT_EQ(failed_, 0);
    // The refused file was replaced by the signed package served at the versioned address.
    EXPECT_TRUE(readFile(model_->packageFilePath()) == signedPackage_);
    EXPECT_FALSE(services_->requests(kVersionedPath).empty());
  }
}

TEST_F(PackageAcquisitionTest, NoUsableTrustedPublisherFailsBeforeAnyRequest) {
  writeFile(pki_.file("empty.pem"), "");
  writeFile(pki_.file("no-certificate.pem"), "-----BEGIN NOTHING-----\n");
  std::filesystem::create_directories(installDir_);
  // Five settings with no usable publisher: empty, an empty file, a file without a certificate, a
  // device file and a folder.
  for (const std::string& publishers :
       {std::string(), pki_.file("empty.pem"), pki_.file("no-certificate.pem"),
        std::string("/dev/zero"), pki_.path()}) {
    SCOPED_TRACE(publishers);
    writeFile(pki_.file("settings.ini"), "[hosts]\ndownload=" + services_->httpUrl("") +
                                             "\n[package]\ntrusted_publishers=" + publishers +
                                             "\n");
    // The model is destroyed before config_ is replaced, because it was built on *config_.
    model_.reset();
    settings_ =
        utility::Settings::load(pki_.file("settings.ini"), utility::Settings::MissingFile::kReport);
    config_ = std::make_unique<ConfigImp>("cn", settings_);
    newModel();
    failed_ = 0;
    failReasons_.clear();
    // A package already here stays for a run that can verify it.
    writeFile(model_->packageFilePath(), signedPackage_);
    ::testing::internal::CaptureStderr();
    model_->realDownloadPlayer();
    const bool ended = this->ended();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(failed_, 1);
    EXPECT_EQ(downloaded_, 0);
    // The same reason string reported when all four attempts fail.
    EXPECT_EQ(failReasons_, std::vector<std::string>{"0_0"});
    EXPECT_TRUE(services_->requests().empty());
    EXPECT_TRUE(readFile(model_->packageFilePath()) == signedPackage_);
    // rfind at position 0 is a prefix test: stderr must start with the settings message.
    EXPECT_EQ(errors.rfind("settings: [package] trusted_publishers: ", 0), 0u) << errors;
    // Exactly one line, so the problem is reported once, not once per check.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

TEST_F(PackageAcquisitionTest, ChainMovesOnToTheSpareAddress) {
  // The versioned address answers 503, so the first attempt fails and the chain moves on.
  ASSERT_TRUE(
      services_->setFault(std::string(R"({"path":")") + kVersionedPath + R"(","status":503})"));
  // Slow enough for progress ticks, which carry the byte counts and write the record.
  ASSERT_TRUE(
      services_->setFault(std::string(R"({"path":")") + kSparePath + R"(","rate":700000})"));
  std::vector<int> totals;
  // The third argument is the total; only the last value is checked.
  observer_.progress = [&](int, int, int total) { totals.push_back(total); };

  model_->realDownloadPlayer();
  ASSERT_TRUE(ended());
  EXPECT_EQ(downloaded_, 1);
  EXPECT_TRUE(readFile(model_->packageFilePath()) == signedPackage_);
  EXPECT_TRUE(log_.contains(kThread, "download by spare"));
  // The spare download succeeded, so the curl attempts that follow it never ran.
  EXPECT_FALSE(log_.contains(kThread, "download by curl"));
  ASSERT_FALSE(totals.empty());
  // The final total equals the package's size in bytes.
  EXPECT_EQ(totals.back(), static_cast<int>(signedPackage_.size()));
  // After a successful download the edition's downloading record holds the install folder.
  EXPECT_EQ(config_->getDownloadingVersion(), installDir_);
}

TEST_F(PackageAcquisitionTest, AllFourAttemptsFailingReportsZeroZero) {
  // The versioned address serves an unsigned package: each download of it is refused and
  // deleted; the spare address serves nothing.
  writeFile(served_.file(std::string(kVersionedPath).substr(1)), readFile(pki_.file("content")));
  ASSERT_TRUE(std::filesystem::remove(served_.file("spare.exe")));

  model_->realDownloadPlayer();
  ASSERT_TRUE(ended());
  EXPECT_EQ(failed_, 1);
  EXPECT_EQ(downloaded_, 0);
  EXPECT_EQ(failReasons_, std::vector<std::string>{"0_0"});
  // The first failure is the one told: the unsigned package of the first attempt.
  EXPECT_EQ(model_->lastDownloadFailure().kind, transfer::FailureKind::kSignatureMissing);
  // Each refused download was deleted, leaving no package behind.
  EXPECT_FALSE(std::filesystem::exists(model_->packageFilePath()));
  for (const char* line : {"download by spare", "download by curl", "download by curl spare"})
    EXPECT_TRUE(log_.contains(kThread, line)) << line;
  // Logged right after the result was posted.
  EXPECT_TRUE(
      loop_.runUntil([&] { return log_.contains(kThread, "download finished, success = 0,"); }));
}

TEST_F(PackageAcquisitionTest, QuittingDuringTheFirstAttemptSkipsTheOthers) {
  ASSERT_TRUE(
      services_->setFault(std::string(R"({"path":")") + kVersionedPath + R"(","rate":200000})"));
  // The first progress tick sets quitting from the UI thread, during the first attempt.
  observer_.progress = [&](int, int, int) { model_->setQuitting(); };

  model_->realDownloadPlayer();
  ASSERT_TRUE(loop_.runUntil([&] { return model_->isQuitting(); }));
  // Destroying the model joins the download thread, and drain then runs whatever it posted, so the
  // checks below see the final state.
  model_.reset();  // waits for the download thread
  loop_.drain();
  for (const char* line : {"download by spare", "download by curl", "download by curl spare"})
    EXPECT_FALSE(log_.contains(kThread, line)) << line;
  // A quit run reports neither success nor failure.
  EXPECT_EQ(downloaded_ + failed_, 0);
  EXPECT_TRUE(failReasons_.empty());
}

TEST_F(PackageAcquisitionTest, RestartDuringTheFirstAttemptEndsTheOldRunWithoutTheOthers) {
  ASSERT_TRUE(
      services_->setFault(std::string(R"({"path":")") + kVersionedPath + R"(","rate":700000})"));
  bool ticked = false;
  observer_.progress = [&](int, int, int) { ticked = true; };

  model_->realDownloadPlayer();
  ASSERT_TRUE(loop_.runUntil([&] { return ticked; }));
  model_->realDownloadPlayer();  // cancels the running attempt and waits for its run
  // The second run succeeds at the versioned address despite the rate limit.
  ASSERT_TRUE(loop_.runUntil([&] { return downloaded_ > 0; }));
  EXPECT_TRUE(readFile(model_->packageFilePath()) == signedPackage_);
  // Neither run reached a later attempt.
  for (const char* line : {"download by spare", "download by curl", "download by curl spare"})
    EXPECT_FALSE(log_.contains(kThread, line)) << line;
}

}  // namespace
