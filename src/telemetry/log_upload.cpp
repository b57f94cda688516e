#include "telemetry/log_upload.h"

#include <chrono>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include "log/log.h"
#include "system/ufile.h"
#include "system/usystem.h"
#include "telemetry/event_catalogue.h"
#include "telemetry/kv_reporter.h"
#include "telemetry/log_archive.h"
#include "telemetry/oss_upload_helper.h"

namespace telemetry {
namespace {

constexpr char kLogName[] = "telemetry::uploadLogFile";

// Held for a whole attempt: attempts share the copy folder, and each one empties it first.
std::mutex attemptMutex;

// The asynchronous attempts not yet waited for. Its destructor, at process end, waits for them.
class PendingUploads {
 public:
  ~PendingUploads() { waitAll(); }

  void add(std::future<void> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(tasks_, [](const std::future<void>& pending) {
      return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    tasks_.push_back(std::move(task));
  }

  void waitAll() {
    std::vector<std::future<void>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks.swap(tasks_);
    }
    for (std::future<void>& task : tasks)
      task.wait();
  }

 private:
  std::mutex mutex_;
  std::vector<std::future<void>> tasks_;
};

PendingUploads& pendingUploads() {
  static PendingUploads list;
  return list;
}

std::string logFolder() {
  return utility::ufile::getAppDataDir() + "downloader/";
}

// The own log follows the log itself: beside the program when "debug.txt" is there.
std::string ownLogPath() {
  const std::string moduleDir = utility::ufile::getModuleDir();
  if (!moduleDir.empty() && utility::ufile::fileExists(moduleDir + "debug.txt") &&
      utility::ufile::fileExists(moduleDir + "downloader.log"))
    return moduleDir + "downloader.log";
  return logFolder() + "downloader.log";
}

std::vector<LogSource> presentLogSources() {
  const std::string emulatorLogs = utility::ufile::getAppDataDir() + "tenwhirl9/log/";
  const LogSource all[] = {
      {ownLogPath(), kOwnLogTailLimit},
      {emulatorLogs + "qxinstall.log", kInstallerLogTailLimit},
      {emulatorLogs + "qxrepairer.log", kRepairLogTailLimit},
  };
  std::vector<LogSource> present;
  for (const LogSource& source : all) {
    if (utility::ufile::fileExists(source.path))
      present.push_back(source);
  }
  return present;
}

KVReporter& reporterOf(const LogUploadPeers& peers) {
  return peers.reporter ? *peers.reporter : KVReporter::instance();
}

// What an attempt needs, resolved on the calling thread so that the process-wide objects exist
// before the pending list (and so outlive it at process end).
struct Attempt {
  KVOSSUploadHelper helper;
  std::string mac;
  UploadDoneCallback callback;
};

Attempt makeAttempt(UploadDoneCallback callback, const LogUploadPeers& peers) {
  return Attempt{peers.apiHost.empty() ? KVOSSUploadHelper() : KVOSSUploadHelper(peers.apiHost),
                 reporterOf(peers).deviceId(), std::move(callback)};
}

void runAttempt(Attempt& attempt) {
  std::lock_guard<std::mutex> lock(attemptMutex);
  KV_LOG_AS(kLogName, "start upload file");
  const std::string copyFolder = logFolder() + "log_copy/";
  if (utility::ufile::fileExists(copyFolder))
    utility::ufile::removeDir(copyFolder);
  utility::ufile::makeDir(copyFolder);

  const std::string combined =
      copyFolder + "downloader_log_" + utility::usystem::localTimeText() + ".log";
  if (!writeCombinedLog(combined, presentLogSources())) {
    if (attempt.callback)
      attempt.callback(false, {});
    return;
  }
  const std::string archive = combined + ".zip";
  if (!writeSingleEntryZip(archive, combined))
    KV_LOG_AS(kLogName, "zip file failed");

  KV_LOG_AS(kLogName, "start upload file 2");
  std::string objectName;
  const bool uploaded =
      attempt.helper.uploadFile("zip", archive, "application/zip", attempt.mac, 1, objectName);
  if (attempt.callback)
    attempt.callback(uploaded, uploaded ? objectName : std::string());
  utility::ufile::removeDir(copyFolder);
}

}  // namespace

void uploadLogFile(bool asynchronous, UploadDoneCallback callback, const LogUploadPeers& peers) {
  Attempt attempt = makeAttempt(std::move(callback), peers);
  if (!asynchronous) {
    runAttempt(attempt);
    return;
  }
  PendingUploads& pending = pendingUploads();
  pending.add(std::async(std::launch::async,
                         [attempt = std::move(attempt)]() mutable { runAttempt(attempt); }));
}

void reportInstallFail(const std::string& reason, bool asynchronous, const LogUploadPeers& peers) {
  KVReporter& reporter = reporterOf(peers);
  uploadLogFile(
      asynchronous,
      [reason, &reporter](bool, const std::string& objectName) {
        events::downloaderInstallFail(reason, objectName, reporter);
      },
      peers);
}

void reportDownloadFail(const std::string& reason, const LogUploadPeers& peers) {
  KVReporter& reporter = reporterOf(peers);
  uploadLogFile(
      true,
      [reason, &reporter](bool, const std::string& objectName) {
        events::downloadFail(reason, objectName, reporter);
      },
      peers);
}

void reportExit(const std::string& reason, const LogUploadPeers& peers) {
  KVReporter& reporter = reporterOf(peers);
  uploadLogFile(
      false,
      [reason, &reporter](bool, const std::string& objectName) {
        KV_LOG("upload log file end %s", objectName.c_str());
        events::downloaderExit(reason, objectName, reporter);
      },
      peers);
}

void waitForLogUploads() {
  pendingUploads().waitAll();
}

}  // namespace telemetry
