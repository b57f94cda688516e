/*
 * Runs one segmented download from the probe to the merged file. downloadFile makes up to two
 * rounds through runOnce. Each round probes the server, reconciles any stored parts, plans the
 * cut, transfers the parts with a PartScheduler, retries the failed parts with a second one, and
 * then checks and merges the parts. SegmentRun carries the state from step to step. The shared
 * TransferHub holds the fetcher, the clock and the byte counters that the progress timer reports.
 * If the server's file changes, the download starts again from zero once; a second change ends it
 * with a failure.
 */
#include "transfer/segment_driver.h"

#include <errno.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "log/log.h"
#include "system/ufile.h"
#include "transfer/function_runable.h"
#include "transfer/part_scheduler.h"
#include "transfer/task_thread.h"

namespace transfer {
namespace {

namespace sp = segment_plan;

using State = SegmentRecord::State;

// The parts of every cut a run could have made, and the state beside them.
void removeParts(const std::string& path) {
  sp::removePartFiles(path);
  utility::ufile::removeFile(resumeStatePath(path));
}

}  // namespace

SegmentDriver::SegmentDriver(std::shared_ptr<SegmentFetcher> fetcher, const StackProfile& profile)
    : hub_(std::make_shared<TransferHub>()), profile_(profile) {
  hub_->fetcher = std::move(fetcher);
  hub_->clock = std::make_shared<SteadySegmentClock>();
}

SegmentDriver::~SegmentDriver() {
  progressTimer_.stop();
}

bool SegmentDriver::downloadFile(const std::string& url,
                                 const std::string& path,
                                 bool resume,
                                 SegmentCountStore& counts,
                                 Cancellation& cancel,
                                 int32_t& errorCode,
                                 int32_t& errorDetail) {
  const char* tag = profile_.downloadFileLog;
  if (profile_.startLine != nullptr)
    KV_LOG_AS(tag, profile_.startLine, resume ? 1 : 0);
  // Cleared first, so the failure of an earlier download never carries over into this one.
  failure_ = {};
  if (cancel.isCancelled()) {
    KV_LOG_AS(tag, "main exit.do nothing");
    failure_ = failureOf(FailureKind::kCancelled);
    return false;
  }
  // Both rounds share one deadline: a restart does not get a fresh segmentWaitMs.
  const int64_t deadline = hub_->clock->nowMs() + segmentWaitMs;
  // A second change while starting again means the server keeps replacing the file: no third go.
  for (int round = 0; round < 2; ++round) {
    SegmentRun run;
    run.url = url;
    run.path = path;
    run.resume = resume;
    run.counts = &counts;
    run.cancel = &cancel;
    run.mirrors = mirrors;
    run.deadlineMs = deadline;
    run.callerCode = errorCode;
    run.callerDetail = errorDetail;
    const Outcome outcome = runOnce(run);
    if (outcome != Outcome::kRestart) {
      failure_ = run.failure.cause;
      // A zero code leaves the caller's errorCode and errorDetail as they came in.
      if (run.failure.code != 0) {
        errorCode = run.failure.code;
        errorDetail = run.failure.detail;
      }
      return outcome == Outcome::kSucceeded;
    }
    KV_LOG_AS(tag, "server file changed; starting again from zero");
    // The parts hold bytes of the old file, so a restart discards all of them and ignores resume.
    removeParts(path);
    resume = false;
  }
  // This is reached only when both rounds ended in kRestart. It is reported as HTTP status 200,
  // the answer that named another version of the file.
  const DownloadFailure changed = DownloadFailure::httpStatus(profile_.httpStatusCode, 200);
  errorCode = changed.code;
  errorDetail = changed.detail;
  failure_ = changed.cause;
  failure_.kind = FailureKind::kServerFileChanged;
  return false;
}

SegmentDriver::Outcome SegmentDriver::runOnce(SegmentRun& run) {
  // Each round counts its bytes from zero.
  hub_->downloadedSize.store(0);
  if (!probeStep(run))
    return Outcome::kFailed;
  reconcileStep(run);
  if (!planStep(run))
    return Outcome::kFailed;
  // Progress reports start only once a plan exists. Every path after this point stops the timer,
  // either in interrupted or after retryStep.
  startProgressReports(progressTimer_, hub_, progressCallback);
  Outcome outcome = Outcome::kFailed;
  transferStep(run);
  if (interrupted(run, outcome))
    return outcome;
  retryStep(run);
  progressTimer_.stop();
  if (interrupted(run, outcome))
    return outcome;
  if (!verdictStep(run) || !mergeStep(run))
    return Outcome::kFailed;
  return Outcome::kSucceeded;
}

bool SegmentDriver::probeStep(SegmentRun& run) {
  const char* tag = profile_.downloadFileLog;
  const ProbeResult probe = hub_->fetcher->probe(run.url, *run.cancel);
  // A probe that succeeds but finds fewer than minFileSize bytes fails as kOther.
  if (!probe.ok || probe.size < profile_.minFileSize) {
    KV_LOG_AS(tag, "get file size error %d %d", run.callerCode, run.callerDetail);
    run.failure =
        DownloadFailure::causeOnly(probe.ok ? failureOf(FailureKind::kOther) : probe.failure.cause);
    // A cancelled download is reported as cancelled, whatever failure the probe gave.
    if (run.cancel->isCancelled())
      run.failure = DownloadFailure::causeOnly(failureOf(FailureKind::kCancelled));
    return false;
  }
  run.size = probe.size;
  run.validators = probe.validators;
  hub_->totalSize.store(probe.size);
  KV_LOG_AS(tag, "file size:%llu", static_cast<unsigned long long>(probe.size));

  DownloadFailure urlFailure;
  if (!hub_->fetcher->checkUrl(run.url, urlFailure)) {
    run.failure = urlFailure;
    KV_LOG_AS(tag, "crack url error %d %d", urlFailure.code, urlFailure.detail);
    return false;
  }
  KV_LOG_AS(tag, "crach end");
  run.sources.push_back(SourceRecord{run.url});
  probeMirrors(run);

  // Any file already at the target path is deleted before a part is transferred or merged.
  if (utility::ufile::fileExists(run.path))
    utility::ufile::removeFile(run.path);
  return true;
}

void SegmentDriver::probeMirrors(SegmentRun& run) {
  const char* tag = profile_.downloadFileLog;
  // A mirror's probe is compared against this strong tag, so without one no mirror can be checked.
  const std::string etag = run.validators.strongEtag();
  if (run.mirrors.empty())
    return;
  if (etag.empty()) {
    KV_LOG_AS(tag, "no strong entity tag: mirrors are not used");
    return;
  }
  // Every mirror is asked at once: one that does not answer must not hold up the others.
  std::vector<std::string> candidates;
  for (const std::string& mirror : run.mirrors) {
    DownloadFailure failure;
    // The main address and any mirror that checkUrl rejects are dropped before probing.
    if (mirror != run.url && hub_->fetcher->checkUrl(mirror, failure))
      candidates.push_back(mirror);
  }
  // Each thread writes only its own slot of the shared vector. stop(TaskThread::kWaitForever) is
  // called before that slot is read.
  auto probes = std::make_shared<std::vector<ProbeResult>>(candidates.size());
  std::vector<std::unique_ptr<TaskThread>> threads;
  for (size_t i = 0; i < candidates.size(); ++i) {
    threads.push_back(std::make_unique<TaskThread>());
    threads.back()->start(makeFunctionRunable(
        [fetcher = hub_->fetcher, probes, i, url = candidates[i], cancel = run.cancel] {
          (*probes)[i] = fetcher->probe(url, *cancel);
        }));
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    threads[i]->stop(TaskThread::kWaitForever);
    const ProbeResult& probe = (*probes)[i];
    // A mirror counts as the same file only with the same size and the same strong tag, so a weak
    // or missing tag excludes it.
    const bool same = probe.ok && probe.size == run.size && probe.validators.strongEtag() == etag;
    KV_LOG_AS(tag, "mirror %s %s", candidates[i].c_str(),
              same ? "serves the same file" : "does not serve the same file; not used");
    if (same)
      run.sources.push_back(SourceRecord{candidates[i]});
  }
}

void SegmentDriver::reconcileStep(SegmentRun& run) {
  const char* tag = profile_.downloadFileLog;
  if (!run.resume) {
    removeParts(run.path);
    return;
  }
  ResumeState stored;
  const bool found = readResumeState(run.statePath(), stored);
  // A state that is missing or does not read is passed as null, which compareResumeState answers
  // with kUnknown.
  switch (compareResumeState(found ? &stored : nullptr, run.url, run.size, run.validators)) {
    case StoredParts::kUnknown:
      KV_LOG_AS(tag, found ? "resume state of another address; parts discarded"
                           : "no resume state; parts discarded");
      removeParts(run.path);
      return;
    case StoredParts::kChanged:
      KV_LOG_AS(tag, "server file changed since the parts were written; starting again");
      removeParts(run.path);
      return;
    case StoredParts::kUnverified:
      KV_LOG_AS(tag, "no validator; each part's last bytes are read again");
      // The parts are continued, but each part's last bytes are fetched again and compared before
      // new bytes are added.
      run.verifyOverlap = true;
      break;
    case StoredParts::kSameFile:
      break;
  }
  // Kept parts bring the stored cut into planStep, which then makes no new one.
  run.keptParts = stored.parts;
  // Part files the state does not name hold bytes of no known range.
  std::vector<int> kept;
  for (const sp::Segment& part : stored.parts)
    kept.push_back(part.index);
  sp::removePartFiles(run.path, kept);
}

bool SegmentDriver::planStep(SegmentRun& run) {
  // A count of 8 for a 5-byte file becomes 5 connections, one per byte.
  int count = sp::calcThreadCount(*run.counts);
  // A file of fewer bytes than segments is cut into one segment per byte.
  if (run.size < static_cast<uint64_t>(count))
    count = static_cast<int>(run.size);
  run.connections = count;
  std::vector<sp::Segment> cut = run.keptParts;
  if (cut.empty())
    cut = sp::cutSegments(run.size, count);
  // An empty cut ends the round as a plain failure, with no part started.
  if (cut.empty()) {
    run.failure = DownloadFailure::causeOnly(failureOf(FailureKind::kOther));
    return false;
  }
  for (const sp::Segment& segment : cut) {
    auto part = std::make_shared<SegmentRecord>();
    part->index = segment.index;
    part->partPath = sp::partPath(run.path, segment.index);
    part->startPos = segment.startPos;
    part->endPos = segment.endPos;
    run.parts.push_back(part);
    // nextIndex ends one past the highest index in the cut.
    run.nextIndex = std::max(run.nextIndex, segment.index + 1);
  }
  // A failed write is only logged. Only the rename replaces the file, so any earlier state file
  // stays as it was.
  if (!writeResumeState(run.statePath(), run.state()))
    KV_LOG_AS(profile_.downloadFileLog, "resume state not written %s %d", run.statePath().c_str(),
              errno);
  return true;
}

void SegmentDriver::transferStep(SegmentRun& run) {
  PartScheduler(run, hub_, profile_).run();
}

void SegmentDriver::retryStep(SegmentRun& run) {
  const char* tag = profile_.downloadFileLog;
  bool anyFailed = false;
  for (const SegmentRecordPtr& part : run.partsInFileOrder()) {
    if (part->state == State::kDone)
      continue;
    // An outlived part's transfer is still running, so its count is logged as 0 and it never makes
    // anyFailed true.
    const bool outlived = part->state == State::kOutlived;
    KV_LOG_AS(tag, profile_.failedSegmentLine, part->partPath.c_str(),
              outlived ? 0ULL : static_cast<unsigned long long>(part->counted.load()));
    // A transfer left running is never retried.
    anyFailed = anyFailed || !outlived;
  }
  if (!anyFailed)
    return;
  KV_LOG_AS(tag, "try");
  for (const SegmentRecordPtr& part : run.partsInFileOrder()) {
    // Only kFailed parts are retried, and at most once each, since retried stays set on the
    // record.
    if (part->state != State::kFailed || part->retried)
      continue;
    part->retried = true;
    part->state = State::kWaiting;
    // The retry counts the part's bytes again when it starts.
    hub_->downloadedSize.fetch_sub(part->counted.exchange(0));
    KV_LOG_AS(tag, "try %s", part->partPath.c_str());
  }
  PartScheduler(run, hub_, profile_).run();
}

bool SegmentDriver::interrupted(SegmentRun& run, Outcome& outcome) {
  // Cancellation is checked before a file change, so a cancelled download is never restarted.
  if (run.cancel->isCancelled()) {
    progressTimer_.stop();
    KV_LOG_AS(profile_.downloadFileLog, "main exit.do nothing");
    run.failure = DownloadFailure::causeOnly(failureOf(FailureKind::kCancelled));
    outcome = Outcome::kFailed;
    return true;
  }
  if (run.serverFileChanged) {
    progressTimer_.stop();
    outcome = Outcome::kRestart;
    return true;
  }
  return false;
}

bool SegmentDriver::verdictStep(SegmentRun& run) {
  const char* tag = profile_.downloadFileLog;
  for (const SegmentRecordPtr& part : run.partsInFileOrder()) {
    const bool outlived = part->state == State::kOutlived;
    // A part is whole only when it is reported done and its file is exactly its length. A shorter
    // or longer file fails.
    const bool whole =
        part->state == State::kDone && sp::partFileSize(part->partPath) == part->length();
    if (whole)
      continue;
    DownloadFailure failure = part->failure;
    // A transfer still running when the run ended is reported as a timeout.
    if (outlived) {
      failure =
          DownloadFailure::transfer(profile_.timeoutCode, profile_.timeoutDetail,
                                    libraryFailure(FailureKind::kTimeout, profile_.timeoutDetail));
    } else if (part->state == State::kDone) {
      // Reported whole, yet its file says otherwise.
      failure = DownloadFailure::file(profile_.mergeCodes.openPart, EIO);
    } else if (!failure.cause.failed()) {
      failure.cause.kind = FailureKind::kOther;
    }
    run.failure = failure;
    KV_LOG_AS(tag, profile_.verdictLine, failure.code, failure.detail, part->partPath.c_str(),
              outlived ? 0ULL : static_cast<unsigned long long>(part->counted.load()));
    KV_LOG_AS(tag, "failure %s", failureFields(failure.cause).c_str());
    KV_LOG_AS(tag, "heart thread end");
    // The first part in file order that is not whole decides the failure, and the remaining parts
    // are not examined.
    return false;
  }
  return true;
}

bool SegmentDriver::mergeStep(SegmentRun& run) {
  const char* tag = profile_.downloadFileLog;
  std::vector<int> indices;
  for (const SegmentRecordPtr& part : run.partsInFileOrder())
    indices.push_back(part->index);
  int32_t detail = 0;
  // The indices go in file order, which is the order in which the parts are merged.
  const int32_t code = sp::mergeParts(run.path, indices, profile_.mergeCodes, tag, detail);
  if (code != 0) {
    run.failure = DownloadFailure::file(code, detail);
    KV_LOG_AS(tag, "failure %s", failureFields(run.failure.cause).c_str());
    KV_LOG_AS(tag, "heart thread end");
    return false;
  }
  // The state file is removed only after the merge succeeds. On any earlier failure it stays for a
  // later resume.
  utility::ufile::removeFile(run.statePath());
  KV_LOG_AS(tag, "heart thread end");
  return true;
}

}  // namespace transfer
