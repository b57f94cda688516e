#include "transfer/segment_driver.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "log/log.h"
#include "system/ufile.h"
#include "transfer/task_thread.h"

namespace transfer {

namespace sp = segment_plan;

struct SegmentDriver::Shared : SegmentProgress {
  std::shared_ptr<SegmentFetcher> fetcher;
  StackProfile profile;
  // Set before the segment threads start, read-only afterwards.
  std::string ifRange;
};

namespace {

using RecordPtr = std::shared_ptr<SegmentRecord>;

// The parts of every cut a run could have made, and the state beside them.
void removeParts(const std::string& path) {
  for (int index = 0; index < sp::kMaxSegmentCount; ++index) {
    const std::string part = sp::partPath(path, index);
    if (utility::ufile::fileExists(part))
      utility::ufile::removeFile(part);
  }
  utility::ufile::removeFile(resumeStatePath(path));
}

}  // namespace

SegmentDriver::SegmentDriver(std::shared_ptr<SegmentFetcher> fetcher, const StackProfile& profile)
    : shared_(std::make_shared<Shared>()) {
  shared_->fetcher = std::move(fetcher);
  shared_->profile = profile;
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
  const StackProfile& profile = shared_->profile;
  if (profile.startLine != nullptr)
    KV_LOG_AS(profile.downloadFileLog, profile.startLine, resume ? 1 : 0);
  failure_ = {};
  if (cancel.isCancelled()) {
    KV_LOG_AS(profile.downloadFileLog, "main exit.do nothing");
    failure_.kind = FailureKind::kCancelled;
    return false;
  }
  // A second change while starting again means the server keeps replacing the file: no third go.
  for (int round = 0; round < 2; ++round) {
    const Outcome outcome = runOnce(url, path, resume, counts, cancel, errorCode, errorDetail);
    if (outcome != Outcome::kRestart)
      return outcome == Outcome::kSucceeded;
    KV_LOG_AS(profile.downloadFileLog, "server file changed; starting again from zero");
    removeParts(path);
    resume = false;
  }
  errorCode = profile.httpStatusCode;
  errorDetail = 200;
  failure_ = {FailureKind::kServerFileChanged, 200, 0, 0};
  return false;
}

SegmentDriver::Outcome SegmentDriver::runOnce(const std::string& url,
                                              const std::string& path,
                                              bool resume,
                                              SegmentCountStore& counts,
                                              Cancellation& cancel,
                                              int32_t& errorCode,
                                              int32_t& errorDetail) {
  Shared& shared = *shared_;
  const StackProfile& profile = shared.profile;
  const char* tag = profile.downloadFileLog;
  shared.downloadedSize.store(0);

  const ProbeResult probe = shared.fetcher->probe(url, cancel);
  if (!probe.ok || probe.size < profile.minFileSize) {
    KV_LOG_AS(tag, "get file size error %d %d", errorCode, errorDetail);
    failure_ = probe.ok ? FailureCause{FailureKind::kOther, 0, 0, 0} : probe.cause;
    if (cancel.isCancelled())
      failure_ = {FailureKind::kCancelled, 0, 0, 0};
    return Outcome::kFailed;
  }
  shared.totalSize.store(probe.size);
  KV_LOG_AS(tag, "file size:%llu", static_cast<unsigned long long>(probe.size));

  int32_t urlCode = 0;
  int32_t urlDetail = 0;
  if (!shared.fetcher->checkUrl(url, urlCode, urlDetail)) {
    errorCode = urlCode;
    errorDetail = urlDetail;
    failure_ = {FailureKind::kOther, 0, urlDetail, 0};
    KV_LOG_AS(tag, "crack url error %d %d", errorCode, errorDetail);
    return Outcome::kFailed;
  }
  KV_LOG_AS(tag, "crach end");

  if (utility::ufile::fileExists(path))
    utility::ufile::removeFile(path);

  int count = sp::calcThreadCount(counts);
  // A file of fewer bytes than segments is cut into one segment per byte.
  if (probe.size < static_cast<uint64_t>(count))
    count = static_cast<int>(probe.size);
  const std::vector<sp::Segment> segments = sp::cutSegments(probe.size, count);
  if (segments.empty()) {
    failure_ = {FailureKind::kOther, 0, 0, 0};
    return Outcome::kFailed;
  }

  const std::string statePath = resumeStatePath(path);
  if (resume) {
    ResumeState stored;
    const bool found = readResumeState(statePath, stored);
    switch (compareResumeState(found ? &stored : nullptr, url, probe.size, probe.validators)) {
      case StoredParts::kChanged:
        KV_LOG_AS(tag, "server file changed since the parts were written; starting again");
        removeParts(path);
        break;
      case StoredParts::kUnknown:
        if (found)
          KV_LOG_AS(tag, "resume state of another address ignored");
        break;
      case StoredParts::kSameFile:
        break;
    }
  }
  if (!writeResumeState(statePath, ResumeState{url, probe.size, probe.validators}))
    KV_LOG_AS(tag, "resume state not written %s %d", statePath.c_str(), errno);
  shared.ifRange = probe.validators.ifRange();

  startProgressReports(progressTimer_, shared_, progressCallback);

  std::vector<RecordPtr> records;
  std::vector<std::unique_ptr<TaskThread>> threads;
  // The download's cancellation reaches every segment's own; released when this call returns.
  std::vector<Cancellation::Registration> links;
  for (const sp::Segment& segment : segments) {
    auto record = std::make_shared<SegmentRecord>();
    record->url = url;
    record->partPath = sp::partPath(path, segment.index);
    record->index = segment.index;
    record->startPos = segment.startPos;
    record->endPos = segment.endPos;
    if (!resume && utility::ufile::fileExists(record->partPath))
      utility::ufile::removeFile(record->partPath);
    links.push_back(cancel.onCancel([segmentCancel = record->cancel] { segmentCancel->cancel(); }));
    auto thread = std::make_unique<TaskThread>();
    thread->start(makeSegmentTask(shared_, record, &runSegment, &abortSegment));
    KV_LOG_AS(tag, "part %d: start %llu end %llu filePath %s", segment.index,
              static_cast<unsigned long long>(segment.startPos),
              static_cast<unsigned long long>(segment.endPos), record->partPath.c_str());
    records.push_back(std::move(record));
    threads.push_back(std::move(thread));
  }

  std::vector<TaskThread*> running;
  for (const std::unique_ptr<TaskThread>& thread : threads)
    running.push_back(thread.get());
  const std::vector<bool> outlived = waitForSegmentThreads(running, segmentWaitMs);
  if (std::find(outlived.begin(), outlived.end(), true) != outlived.end())
    KV_LOG_AS(tag, "time out");

  auto cancelled = [&] {
    if (!cancel.isCancelled())
      return false;
    progressTimer_.stop();
    KV_LOG_AS(tag, "main exit.do nothing");
    failure_ = {FailureKind::kCancelled, 0, 0, 0};
    return true;
  };
  auto changed = [&] {
    return std::any_of(records.begin(), records.end(),
                       [&](const RecordPtr& record) { return record->serverFileChanged; });
  };
  if (cancelled())
    return Outcome::kFailed;
  if (changed()) {
    progressTimer_.stop();
    return Outcome::kRestart;
  }

  bool anyFailed = false;
  for (size_t i = 0; i < records.size(); ++i) {
    if (outlived[i] || !records[i]->done) {
      KV_LOG_AS(tag, profile.failedSegmentLine, records[i]->partPath.c_str(),
                outlived[i] ? 0ULL : static_cast<unsigned long long>(records[i]->counted.load()));
      // A thread left running is never retried.
      anyFailed = anyFailed || !outlived[i];
    }
  }
  if (anyFailed) {
    KV_LOG_AS(tag, "try");
    for (size_t i = 0; i < records.size(); ++i) {
      SegmentRecord& record = *records[i];
      // A thread left running still writes its record; a cancelled call starts nothing new.
      if (outlived[i] || record.done || cancel.isCancelled())
        continue;
      record.errorCode = 0;
      record.errorDetail = 0;
      record.cause = {};
      // The retry counts the part's bytes again when it starts.
      shared.downloadedSize.fetch_sub(record.counted.exchange(0));
      KV_LOG_AS(tag, "try %s", record.partPath.c_str());
      runSegment(shared, record);
    }
  }
  progressTimer_.stop();
  if (cancelled())
    return Outcome::kFailed;
  if (changed())
    return Outcome::kRestart;

  for (size_t i = 0; i < records.size(); ++i) {
    const SegmentRecord& record = *records[i];
    if (!outlived[i] && record.errorCode == 0 && record.done)
      continue;
    errorCode = outlived[i] ? profile.timeoutCode : record.errorCode;
    errorDetail = outlived[i] ? profile.timeoutDetail : record.errorDetail;
    failure_ = outlived[i] ? FailureCause{FailureKind::kTimeout, 0, profile.timeoutDetail, 0}
                           : record.cause;
    if (!failure_.failed())
      failure_.kind = FailureKind::kOther;
    KV_LOG_AS(tag, profile.verdictLine, errorCode, errorDetail, record.partPath.c_str(),
              outlived[i] ? 0ULL : static_cast<unsigned long long>(record.counted.load()));
    KV_LOG_AS(tag, "failure %s", failureFields(failure_).c_str());
    KV_LOG_AS(tag, "heart thread end");
    return Outcome::kFailed;
  }

  int32_t detail = 0;
  const int32_t code =
      sp::mergeParts(path, static_cast<int>(records.size()), profile.mergeCodes, tag, detail);
  if (code != 0) {
    errorCode = code;
    errorDetail = detail;
    failure_ = fileFailure(detail);
    KV_LOG_AS(tag, "failure %s", failureFields(failure_).c_str());
    KV_LOG_AS(tag, "heart thread end");
    return Outcome::kFailed;
  }
  utility::ufile::removeFile(statePath);
  KV_LOG_AS(tag, "heart thread end");
  return Outcome::kSucceeded;
}

void SegmentDriver::runSegment(Shared& shared, SegmentRecord& record) {
  const char* tag = shared.profile.segmentLog;
  KV_LOG_AS(tag, shared.profile.segmentStartLine, record.partPath.c_str());
  const sp::Segment segment{record.index, record.startPos, record.endPos};
  uint64_t cached = sp::partFileSize(record.partPath);
  KV_LOG_AS(tag, "cache size %llu", static_cast<unsigned long long>(cached));
  sp::PartCheck check = sp::checkPart(cached, segment);
  if (check == sp::PartCheck::kCutBack) {
    KV_LOG_AS(tag, "part longer than its segment; cut back to %llu",
              static_cast<unsigned long long>(segment.length()));
    if (::truncate(record.partPath.c_str(), static_cast<off_t>(segment.length())) == 0) {
      cached = segment.length();
      check = sp::checkPart(cached, segment);
    } else {
      check = sp::PartCheck::kLongerThanSegment;
    }
  }
  if (check == sp::PartCheck::kTooSmall || check == sp::PartCheck::kLongerThanSegment) {
    KV_LOG_AS(tag, check == sp::PartCheck::kTooSmall
                       ? "too small"
                       : "part larger than its segment; starting again");
    utility::ufile::removeFile(record.partPath);
    cached = 0;
  }
  record.cachedSize = cached;

  RangeJob job;
  job.url = record.url;
  job.partPath = record.partPath;
  job.segment = segment;
  job.cachedSize = cached;
  job.totalSize = shared.totalSize.load();
  job.ifRange = shared.ifRange;
  job.downloaded = &shared.downloadedSize;
  job.counted = &record.counted;

  if (sp::hasDownloaded(cached, segment)) {
    KV_LOG_AS(tag, "has downloaded");
    if (shared.profile.countsCompletePart)
      job.count(cached);
    record.done = true;
    return;
  }
  job.count(cached);

  const RangeResult result = shared.fetcher->fetchRange(job, *record.cancel);
  record.done = result.done;
  record.errorCode = result.errorCode;
  record.errorDetail = result.errorDetail;
  record.cause = result.cause;
  record.serverFileChanged = result.serverFileChanged;
}

void SegmentDriver::abortSegment(SegmentRecord& record) {
  record.cancel->cancel();
}

}  // namespace transfer
