// Log upload after a failure: gathers the tails of the downloader's own log and of the emulator
// installer's logs into one combined log, zips it, uploads the archive to the product's storage
// (KVOSSUploadHelper) and reports the result; the report operations then send the failure event
// with the stored object's name as "fail_url" (empty when the upload failed).
//
// Files: everything is written in the copy folder, <config>/downloader/log_copy/, which each
// attempt empties first and removes when it ends. Attempts are serialised process-wide, so an
// attempt never removes another one's files; a later attempt waits for the earlier ones.
//
// Threads: every attempt runs on a thread of its own, kept in a process-wide list; the callback
// runs on that thread. A synchronous call waits for its attempt, so not on the UI thread. Every
// wait is bounded: when the bound runs out the attempt's transfers are aborted (the callback then
// gets a failure, so the event still leaves with an empty "fail_url") and the thread is left to
// end on its own. waitForLogUploads, and at the latest the end of the process, waits for the
// attempts still running.
#ifndef TELEMETRY_LOG_UPLOAD_H_
#define TELEMETRY_LOG_UPLOAD_H_

#include <functional>
#include <string>

#include "transfer/curl_common_options.h"

class KVReporter;

namespace telemetry {

// How long a wait for log uploads lasts before their transfers are aborted. A storage or API host
// that accepts and never answers would otherwise hold the exit for ever.
inline constexpr unsigned kLogUploadWaitMs = 15000;

// (success, stored object name); the name is empty unless the upload succeeded.
using UploadDoneCallback = std::function<void(bool success, const std::string& objectName)>;

// Whom an attempt talks to. Empty members take the product's own: the process-wide reporter
// (whose device id goes into the upload request and which sends the events) and the product API
// from the settings ([hosts] api). A given reporter must outlive the attempt.
struct LogUploadPeers {
  KVReporter* reporter = nullptr;
  std::string apiHost;  // scheme, host and optional port
  // How long a synchronous attempt may take before its transfers are aborted.
  unsigned waitMs = kLogUploadWaitMs;
  // The requests' limits; tests shorten them.
  KVCurlLimits limits;
};

// One upload attempt. Asynchronous: the call returns at once. Synchronous: it returns once the
// attempt ended, or after peers.waitMs, when the attempt's transfers are aborted and the call
// waits a little more for the callback. `callback` (may be empty) gets the result once the
// attempt completed, and (false, "") when the combined log could not be created or the attempt
// was aborted.
void uploadLogFile(bool asynchronous,
                   UploadDoneCallback callback,
                   const LogUploadPeers& peers = {});

// Upload, then "downloader_install_fail" with `reason` and the object name.
void reportInstallFail(const std::string& reason,
                       bool asynchronous,
                       const LogUploadPeers& peers = {});
// Upload on a background task, then "download_fail" with `reason`.
void reportDownloadFail(const std::string& reason, const LogUploadPeers& peers = {});
// Synchronous upload, then "downloader_exit" with `reason`. For the exit path, before the
// reporter shuts down, so that the event still leaves.
void reportExit(const std::string& reason, const LogUploadPeers& peers = {});

// Waits until every attempt started so far has ended (callbacks included), at most `boundMs`;
// then aborts the transfers of the attempts still running and waits a little more for their
// callbacks. True when every attempt ended within the bound.
bool waitForLogUploads(unsigned boundMs = kLogUploadWaitMs);

// Aborts the transfers of every attempt started so far, running or waiting for its turn; their
// callbacks still run, with a failure. Any thread; never blocks. For an interrupted exit.
void abortLogUploads();

}  // namespace telemetry

#endif  // TELEMETRY_LOG_UPLOAD_H_
