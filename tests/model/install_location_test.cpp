/*
 * Tests how QXDownloaderModel picks its install folder and the state tied to it. _calcInstallPath
 * tries the sources in turn: a recorded unfinished download, the InstallDir registry value under
 * the edition's key, the folder of the edition's desktop launcher, and finally the edition
 * subfolder on the drive that ModelHome reports as best. A registered or linked folder counts only
 * while it holds qxplayer.exe, and a "vms" folder inside it sets hasEmulatorData. Other tests
 * cover adopting a machine-wide installation, recomputing everything after an edition change and
 * keeping the segment count in an ini file beside the package.
 */
#include "model/qx_downloader_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/config_imp.h"
#include "model/model_home.h"
#include "model/workflow_state_files.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/model_observer_stub.h"
#include "system/profile.h"
#include "system/reg_key.h"
#include "system/settings.h"
#include "system/shortcut.h"

namespace {

using testing_support::writeFile;

// Every test runs against a fake home from ModelHome, and the registry, desktop and drives used
// below are part of that home.
class InstallLocationTest : public testing::Test {
 protected:
  // Each call builds a new model from the current state of config_, so a test that changes the
  // recorded download or the edition sees the change in the next model.
  std::unique_ptr<QXDownloaderModel> newModel() {
    QXDownloaderModel::Environment environment;
    environment.setReporterVersion = [this](const std::string& version) {
      reporterVersions_.push_back(version);
    };
    return std::make_unique<QXDownloaderModel>(config_, environment);
  }
  // A folder holding the emulator's program; ends with '/'.
  std::string makeInstall(const std::string& name) {
    // Path under the fake home with a final '/', since the model's install paths end with one.
    const std::string folder = home_.path(name) + "/";
    std::filesystem::create_directories(folder);
    // The presence of qxplayer.exe is what marks a folder as holding the emulator; its content is
    // never read.
    writeFile(folder + "qxplayer.exe", "player");
    return folder;
  }
  // An ASSERT in a void helper stops only the helper, so the caller goes on after a failed write.
  void writeRegistry(utility::RootKey root, const std::string& key, const std::string& value) {
    utility::RegKey reg;
    ASSERT_EQ(reg.RegCreate(root, key), utility::ERROR_SUCCESS);
    ASSERT_EQ(reg.RegWrite("InstallDir", value), utility::ERROR_SUCCESS);
  }

  model_testing::ModelHome home_;
  const utility::Settings settings_;
  // A cn config at its default edition 3, so the key is "Software\\kvqcdrop\\Korvane9" and the
  // fallback subfolder is "kvqcdrop/Korvane9/"; it must be declared after settings_, which it
  // reads.
  ConfigImp config_{"cn", settings_};
  std::vector<std::string> reporterVersions_;
};

TEST_F(InstallLocationTest, EachSourceWinsInTurn) {
  const std::string recorded = home_.path("unfinished") + "/";  // no emulator in it, used as is
  // The recorded folder has neither a program nor "vms" in it, yet it still wins below.
  ASSERT_TRUE(config_.setDownloadingVersion(recorded));
  const std::string registered = makeInstall("registered");
  // A "vms" folder is what makes hasEmulatorData true for the registered folder.
  std::filesystem::create_directories(registered + "vms");
  writeRegistry(utility::HKEY_CURRENT_USER, "Software\\kvqcdrop\\Korvane9", registered);
  const std::string linked = makeInstall("linked");
  // The launcher is named after edition 3's shortcutName and targets linked's qxplayer.exe.
  helper::disk::createShortcut("Korvane模拟器9", "", linked, linked + "qxplayer.exe", "-x 1");
  ASSERT_TRUE(std::filesystem::exists(home_.desktop() + "Korvane模拟器9.desktop"));
  const std::string drive = home_.diskRoot();

  struct Expected {
    std::string installPath;
    bool hasEmulatorData;
  };
  // Each check builds a fresh model, so nothing found by an earlier computation is reused.
  auto check = [&](const Expected& expected) {
    const auto model = newModel();
    model->_calcInstallPath();
    EXPECT_EQ(model->getInstallPath(), expected.installPath);
    EXPECT_EQ(model->hasEmulatorData(), expected.hasEmulatorData);
    // When an earlier source wins, the default stays the bare drive root; only the last fallback
    // below appends the edition subfolder.
    EXPECT_EQ(model->defaultInstallPath(), drive);
    EXPECT_TRUE(model->bestDriveIsSsd());  // 20,000 MB on a solid-state drive
  };

  check({recorded, false});
  // Clearing the record lets the registry value win, and its "vms" folder turns the emulator data
  // flag on.
  ASSERT_TRUE(config_.setDownloadingVersion(""));
  check({registered, true});

  // A registered folder that lost its program is skipped.
  testing_support::LogCapture log;
  std::filesystem::remove(registered + "qxplayer.exe");
  // Without its program the registered folder is skipped with a log line, and the launcher's
  // folder wins, with no "vms" there.
  check({linked, false});
  EXPECT_TRUE(
      log.contains("QXDownloaderModel::_calcInstallPath", registered + " is not exist player"))
      << log.text();
  EXPECT_TRUE(log.contains("QXDownloaderModel::_calcInstallPath",
                           "read player path from shortcut " + linked));

  // A launcher whose program is gone points nowhere.
  std::filesystem::remove(linked + "qxplayer.exe");
  {
    const auto model = newModel();
    model->_calcInstallPath();
    // With both folders lacking the program, the choice is the drive root plus the edition
    // subfolder, and that becomes the default as well.
    EXPECT_EQ(model->getInstallPath(), drive + "kvqcdrop/Korvane9/");
    EXPECT_EQ(model->defaultInstallPath(), model->getInstallPath());
    EXPECT_FALSE(model->hasEmulatorData());
  }
  EXPECT_TRUE(log.contains("QXDownloaderModel::_calcInstallPath",
                           "get install path from MaxFreeSpace: " + drive + "kvqcdrop/Korvane9/"));
}

TEST_F(InstallLocationTest, RegisteredFolderIsReadUpTo2047Bytes) {
  // 1500 and 2047 bytes are read from the registry; a 2048-byte value is not taken, and the
  // free-space fallback is used instead.
  for (const std::size_t length : {1500u, 2047u, 2048u}) {
    SCOPED_TRACE(length);
    // Names of 200 bytes or less, together as long as wanted (with the final '/').
    std::string name = "deep" + std::to_string(length);
    // Bytes still to add so that the folder, with its final '/', is exactly `length` long; this
    // assumes the home path is shorter than that.
    std::size_t missing = length - 1 - home_.path(name).size();
    while (missing > 0) {
      // Each step adds "/" and step-1 letters, at most 200; with 202 left, a step of 201 would
      // leave 1, which adds a bare "/", so two steps of 101 are taken instead.
      const std::size_t step = std::min<std::size_t>(missing == 202 ? 101 : 201, missing);
      name += "/" + std::string(step - 1, 'd');
      missing -= step;
    }
    const std::string registered = makeInstall(name);
    ASSERT_EQ(registered.size(), length);
    writeRegistry(utility::HKEY_CURRENT_USER, "Software\\kvqcdrop\\Korvane9", registered);
    const auto model = newModel();
    model->_calcInstallPath();
    EXPECT_EQ(model->getInstallPath(),
              length < 2048 ? registered : home_.diskRoot() + "kvqcdrop/Korvane9/");
  }
}

TEST_F(InstallLocationTest, WithoutAnyDriveTheSubfolderAloneIsProposed) {
  // With no mounted drive there is no root to prefix, so the proposal is the relative subfolder
  // alone.
  home_.setMounts({}, 10000);
  const auto model = newModel();
  model->_calcInstallPath();
  EXPECT_EQ(model->getInstallPath(), "kvqcdrop/Korvane9/");
  EXPECT_EQ(model->defaultInstallPath(), "kvqcdrop/Korvane9/");
}

TEST_F(InstallLocationTest, SetInstallPathTellsWhetherEmulatorDataIsThere) {
  const auto model = newModel();
  const std::string folder = home_.path("chosen");
  // The return value tells whether "vms" is in the folder, and the final '/' makes no difference
  // to that.
  EXPECT_FALSE(model->setInstallPath(folder + "/"));
  std::filesystem::create_directories(folder + "/vms");
  EXPECT_TRUE(model->setInstallPath(folder));
  // The path is kept exactly as given, without a '/' being appended.
  EXPECT_EQ(model->getInstallPath(), folder);
  EXPECT_TRUE(model->hasEmulatorData());
}

TEST_F(InstallLocationTest, MachineWideInstallationIsAdoptedOnlyWithItsProgram) {
  const auto model = newModel();
  int notified = 0;
  testing_support::ModelObserverStub observer;
  observer.alreadyInstalled = [&] { ++notified; };
  model->setObserver(&observer);
  std::string folder = "unchanged";
  // The machine-wide key is looked up under HKEY_LOCAL_MACHINE with lower-case "korvane9"; without
  // it the out parameter is left alone.
  EXPECT_FALSE(model->hasInstallPlayer(folder));
  EXPECT_EQ(folder, "unchanged");

  const std::string broken = home_.path("broken") + "/";
  std::filesystem::create_directories(broken);
  writeRegistry(utility::HKEY_LOCAL_MACHINE, "Software\\kvqcdrop\\korvane9", broken);
  EXPECT_FALSE(model->hasInstallPlayer(folder));
  // The registered folder is handed back even though the call returns false because the folder
  // lacks the program.
  EXPECT_EQ(folder, broken);
  // Without the program nothing is adopted: the observer is not told, and the state stays kIdle.
  model->useInstalledPlayer();
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(model->workflowState(), QXDownloaderModel::kIdle);

  writeRegistry(utility::HKEY_LOCAL_MACHINE, "Software\\kvqcdrop\\korvane9", "");
  // An empty registered value also counts as no installation.
  EXPECT_FALSE(model->hasInstallPlayer(folder));

  const std::string installed = makeInstall("installed");
  writeRegistry(utility::HKEY_LOCAL_MACHINE, "Software\\kvqcdrop\\korvane9", installed);
  // With the program present, alreadyInstalled fires once, the state becomes kInstalled and the
  // folder becomes the install path.
  model->useInstalledPlayer();
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(model->workflowState(), QXDownloaderModel::kInstalled);
  EXPECT_EQ(model->getInstallPath(), installed);

  // Written without its final '/' (as installers do): the folder still ends with one.
  writeRegistry(utility::HKEY_LOCAL_MACHINE, "Software\\kvqcdrop\\korvane9",
                installed.substr(0, installed.size() - 1));
  model->useInstalledPlayer();
  EXPECT_EQ(model->getInstallPath(), installed);
}

TEST_F(InstallLocationTest, ResetForEditionRecomputesForTheNewEdition) {
  // A download recorded for edition 4 must not affect the first model, which runs at edition 3.
  const std::string edition4Download = home_.path("kv5-unfinished") + "/";
  ASSERT_TRUE(workflow_state_files::writeDownloadingRecord(4, edition4Download));
  const auto model = newModel();
  model->_calcInstallPath();
  // applyPackageVersion fills in the version code, the dotted version and the versioned URL for
  // edition 3.
  model->applyPackageVersion();
  EXPECT_EQ(model->getInstallPath(), home_.diskRoot() + "kvqcdrop/Korvane9/");
  EXPECT_EQ(model->getVersionCode(), "0900051700");
  EXPECT_EQ(model->getVersion(), "9.5.17.0");
  EXPECT_EQ(model->versionedInstallerUrl(),
            "https://download.korvane.example/download/tenwhirl9/kvinst_9.5.17_qcdrop.exe");
  EXPECT_EQ(model->installerUrl(), model->versionedInstallerUrl());

  config_.setEditionCode(4);
  // After the switch to edition 4, the path comes from that edition's record, and every version
  // value is cleared.
  model->resetForEdition();
  EXPECT_EQ(model->getInstallPath(), edition4Download);
  EXPECT_EQ(model->getVersionCode(), "");
  EXPECT_EQ(model->getVersion(), "");
  EXPECT_EQ(model->installerUrl(), "");
  EXPECT_EQ(model->versionedInstallerUrl(), "");
  // The reporter saw the version code once and then the empty version after the reset.
  EXPECT_EQ(reporterVersions_, (std::vector<std::string>{"0900051700", ""}));

  workflow_state_files::writeDownloadingRecord(4, "");
  model->resetForEdition();
  // With edition 4's record emptied, the fallback uses that edition's own subfolder
  // "tenwhirl/Korvane4/".
  EXPECT_EQ(model->getInstallPath(), home_.diskRoot() + "tenwhirl/Korvane4/");
}

TEST_F(InstallLocationTest, SegmentCountPersistsBesideThePackage) {
  const std::string folder = home_.path("kv") + "/";
  std::filesystem::create_directories(folder);
  // File name includes the version code, so the count is only persisted once applyPackageVersion
  // has supplied one.
  const std::string file = folder + "th_count_0900051700.ini";
  {
    // Without a version code nothing is persisted.
    const auto model = newModel();
    model->setInstallPath(folder);
    model->setThreadCount(4);
    // Before any version code, the count lives only in the model's memory.
    EXPECT_EQ(model->getThreadCount(), 4);
    EXPECT_FALSE(std::filesystem::exists(file));

    model->applyPackageVersion();
    model->setThreadCount(5);
    // Written as an INI file with a [setting] section in the install folder.
    EXPECT_EQ(testing_support::readFile(file), "[setting]\nthreadcount=5\n");
  }
  {
    const auto model = newModel();
    // Order of applyPackageVersion and setInstallPath is reversed here, and the stored 5 is still
    // read back.
    model->applyPackageVersion();
    model->setInstallPath(folder);
    EXPECT_EQ(model->getThreadCount(), 5);
  }
  // 4 and 5 are accepted above, while 9, 0 and a non-number are each rejected with -1 and an
  // "error buffer" log line quoting the stored text.
  for (const char* stored : {"9", "0", "x"}) {
    SCOPED_TRACE(stored);
    writeFile(file, std::string("[setting]\nthreadcount=") + stored + "\n");
    testing_support::LogCapture log;
    const auto model = newModel();
    model->applyPackageVersion();
    model->setInstallPath(folder);
    EXPECT_EQ(model->getThreadCount(), -1);
    EXPECT_TRUE(
        log.contains("QXDownloaderModel::getThreadCount", std::string("error buffer ") + stored));
  }
}

}  // namespace
