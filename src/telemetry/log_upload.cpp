#include "telemetry/log_upload.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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
// An aborted transfer ends within about a second; then the callback queues its event.
constexpr unsigned kAbortGraceMs = 3000;

using Clock = std::chrono::steady_clock;

// What an attempt needs, resolved on the calling thread so that the process-wide objects exist
// before the pending list (and so outlive it at process end). Shared between the attempt's thread
// and the pending list, so the thread may outlive every wait for it.
struct Attempt {
  explicit Attempt(KVOSSUploadHelper uploadHelper) : helper(std::move(uploadHelper)) {}

  KVOSSUploadHelper helper;
  std::string mac;
  UploadDoneCallback callback;

  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;

  void markEnded() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
    }
    changed.notify_all();
  }
  bool waitUntil(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_until(lock, deadline, [this] { return ended; });
  }
  bool hasEnded() {
    std::lock_guard<std::mutex> lock(mutex);
    return ended;
  }
};

// Waits for `attempts` until `deadline`; those still running then have their transfers aborted
// and get kAbortGraceMs more. True when every one ended before the deadline.
bool waitOrAbort(const std::vector<std::shared_ptr<Attempt>>& attempts,
                 Clock::time_point deadline) {
  bool allEnded = true;
  for (const std::shared_ptr<Attempt>& attempt : attempts)
    allEnded = attempt->waitUntil(deadline) && allEnded;
  if (allEnded)
    return true;
  KV_LOG_AS(kLogName, "log upload still running at its bound; aborting it");
  for (const std::shared_ptr<Attempt>& attempt : attempts)
    attempt->helper.abort();
  const Clock::time_point graceEnd = Clock::now() + std::chrono::milliseconds(kAbortGraceMs);
  for (const std::shared_ptr<Attempt>& attempt : attempts) {
    if (!attempt->waitUntil(graceEnd))
      KV_LOG_AS(kLogName, "aborted log upload did not end; left to end on its own");
  }
  return false;
}

// The attempts not yet waited for. Its destructor, at process end, waits for them (bounded).
class PendingUploads {
 public:
  ~PendingUploads() { waitAll(kLogUploadWaitMs); }

  void add(std::shared_ptr<Attempt> attempt) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropEnded();
    attempts_.push_back(std::move(attempt));
  }

  // The attempts stay listed while they are waited for, so that abortAll still reaches them.
  bool waitAll(unsigned boundMs) {
    std::vector<std::shared_ptr<Attempt>> attempts;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      attempts = attempts_;
    }
    const bool allEnded = waitOrAbort(attempts, Clock::now() + std::chrono::milliseconds(boundMs));
    std::lock_guard<std::mutex> lock(mutex_);
    dropEnded();
    return allEnded;
  }

  void abortAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Attempt>& attempt : attempts_)
      attempt->helper.abort();
  }

 private:
  // Under mutex_.
  void dropEnded() {
    std::erase_if(attempts_,
                  [](const std::shared_ptr<Attempt>& pending) { return pending->hasEnded(); });
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<Attempt>> attempts_;
};

PendingUploads& pendingUploads() {
  static PendingUploads list;
  return list;
}

// Held for a whole attempt: attempts share the copy folder, and each one empties it first. Shared
// with every attempt's thread, which may still run when the process's statics go.
std::shared_ptr<std::mutex> attemptMutex() {
  static const std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  return mutex;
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

std::shared_ptr<Attempt> makeAttempt(UploadDoneCallback callback, const LogUploadPeers& peers) {
  auto attempt = std::make_shared<Attempt>(
      peers.apiHost.empty() ? KVOSSUploadHelper() : KVOSSUploadHelper(peers.apiHost));
  attempt->helper.setLimits(peers.limits);
  attempt->mac = reporterOf(peers).deviceId();
  attempt->callback = std::move(callback);
  return attempt;
}

void runAttempt(Attempt& attempt, std::mutex& serial) {
  std::lock_guard<std::mutex> lock(serial);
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
  std::shared_ptr<Attempt> attempt = makeAttempt(std::move(callback), peers);
  // Listed before it starts, so that an abort of every upload cannot miss it.
  pendingUploads().add(attempt);
  try {
    std::thread([attempt, serial = attemptMutex()] {
      runAttempt(*attempt, *serial);
      attempt->markEnded();
    }).detach();
  } catch (const std::system_error& error) {
    KV_LOG_AS(kLogName, "no thread for the log upload: %s", error.what());
    if (attempt->callback)
      attempt->callback(false, {});
    attempt->markEnded();
    return;
  }
  if (!asynchronous)
    waitOrAbort({attempt}, Clock::now() + std::chrono::milliseconds(peers.waitMs));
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

bool waitForLogUploads(unsigned boundMs) {
  return pendingUploads().waitAll(boundMs);
}

void abortLogUploads() {
  pendingUploads().abortAll();
}

}  // namespace telemetry
