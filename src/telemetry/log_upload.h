// Log upload after a failure: gathers the tails of the downloader's own log and of the emulator
// installer's logs into one combined log, zips it, uploads the archive to the product's storage
// (KVOSSUploadHelper) and reports the result; the report operations then send the failure event
// with the stored object's name as "fail_url" (empty when the upload failed).
//
// Files: everything is written in the copy folder, <config>/downloader/log_copy/, which each
// attempt empties first and removes when it ends. Attempts are serialised process-wide, so an
// attempt never removes another one's files; a later attempt waits for the earlier ones.
//
// Threads: any thread but the UI thread for a synchronous attempt (it blocks on the network). An
// asynchronous attempt runs on a task of its own, kept in a process-wide list; the callback runs
// on the thread that ran the attempt. waitForLogUploads, and at the latest the end of the
// process, waits for the attempts still running.
#ifndef TELEMETRY_LOG_UPLOAD_H_
#define TELEMETRY_LOG_UPLOAD_H_

#include <functional>
#include <string>

class KVReporter;

namespace telemetry {

// (success, stored object name); the name is empty unless the upload succeeded.
using UploadDoneCallback = std::function<void(bool success, const std::string& objectName)>;

// Whom an attempt talks to. Empty members take the product's own: the process-wide reporter
// (whose device id goes into the upload request and which sends the events) and the product API
// from the settings ([hosts] api). A given reporter must outlive the attempt.
struct LogUploadPeers {
  KVReporter* reporter = nullptr;
  std::string apiHost;  // scheme, host and optional port
};

// One upload attempt, on a background task when `asynchronous` (the call returns at once), else
// on the caller's thread. `callback` (may be empty) gets the result once the attempt completed,
// and (false, "") when the combined log could not be created.
void uploadLogFile(bool asynchronous,
                   UploadDoneCallback callback,
                   const LogUploadPeers& peers = {});

// Upload, then "downloader_install_fail" with `reason` and the object name.
void reportInstallFail(const std::string& reason,
                       bool asynchronous,
                       const LogUploadPeers& peers = {});
// Upload on a background task, then "download_fail" with `reason`.
void reportDownloadFail(const std::string& reason, const LogUploadPeers& peers = {});
// Upload on the caller's thread, then "downloader_exit" with `reason`. For the exit path, before
// the reporter shuts down, so that the event still leaves.
void reportExit(const std::string& reason, const LogUploadPeers& peers = {});

// Waits until every asynchronous attempt started so far has ended (callbacks included).
void waitForLogUploads();

}  // namespace telemetry

#endif  // TELEMETRY_LOG_UPLOAD_H_
