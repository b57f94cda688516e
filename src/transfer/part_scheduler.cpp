/*
 * Runs one segment run's transfers on a fixed tick until they have all ended, been stopped or
 * outlived the deadline. Each tick gathers the results that transfer threads have posted to the
 * shared TransferHub, then either stops everything or starts waiting parts up to the connection
 * limit. It then hands the unread rest of stalled transfers to new parts and splits running ranges
 * to fill free connections. Finally it sleeps and samples each transfer's progress for its rate.
 * Each transfer runs a TransferTask on its own TaskThread, which posts a RangeResult tagged with
 * its id. Only this loop reads those results and changes run_, transfers_ and the part records.
 * Cuts go through LiveRange::cutAt, so a running transfer stops at the new end. Each new part is
 * written to the resume state before it starts.
 */
#include "transfer/part_scheduler.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "log/log.h"
#include "system/ufile.h"

namespace transfer {
namespace {

namespace sp = segment_plan;

using State = SegmentRecord::State;

// Widens for the %llu log formats, since uint64_t need not be unsigned long long.
unsigned long long ull(uint64_t value) {
  return static_cast<unsigned long long>(value);
}

// The task of one transfer's thread. It holds its own references to what the transfer touches, so
// a transfer the run gave up on at its deadline never reaches into a finished run.
class TransferTask final : public Runable {
 public:
  TransferTask(std::shared_ptr<TransferHub> hub,
               SegmentRecordPtr part,
               RangeJob job,
               std::shared_ptr<Cancellation> cancel,
               int id)
      : hub_(std::move(hub)),
        part_(std::move(part)),
        job_(std::move(job)),
        cancel_(std::move(cancel)),
        id_(id) {}

  // The result lands in the hub under this transfer's id, where collectEnded picks it up on the
  // scheduler's thread.
  void run() override { hub_->post(id_, hub_->fetcher->fetchRange(job_, *cancel_)); }
  // Cancels only this transfer's own Cancellation; the run's cancellation stays untouched.
  void abort() override { cancel_->cancel(); }

 private:
  std::shared_ptr<TransferHub> hub_;
  SegmentRecordPtr part_;
  RangeJob job_;
  std::shared_ptr<Cancellation> cancel_;
  int id_;
};

}  // namespace

// Returns -1 until the warm-up has passed and two samples exist. Otherwise it gives the rate
// across the sample window: samples (1000 ms, 5000) and (3000 ms, 25000) give 20000 × 1000 / 2000
// = 10000 bytes per second.
double PartScheduler::Transfer::bytesPerSecond(int64_t now) const {
  if (now - startedMs < rebalance::kRateWarmupMs || samples.size() < 2)
    return -1;
  const auto& [firstMs, firstNext] = samples.front();
  const auto& [lastMs, lastNext] = samples.back();
  // Guards the division when both samples carry the same time.
  if (lastMs <= firstMs)
    return -1;
  return static_cast<double>(lastNext - firstNext) * 1000.0 / static_cast<double>(lastMs - firstMs);
}

PartScheduler::PartScheduler(SegmentRun& run,
                             std::shared_ptr<TransferHub> hub,
                             const StackProfile& profile)
    : run_(run), hub_(std::move(hub)), profile_(profile), clock_(*hub_->clock) {}

PartScheduler::~PartScheduler() = default;

// The order of steps matters. Ended transfers are gathered first, so their connections are free
// and their parts are settled before the deadline check. Past the deadline, the remaining
// transfers are outlived rather than waited on. The loop ends only when no transfer is left and
// either the run is stopping or no part waits. The sample follows the sleep, so each tick adds a
// fresh point.
void PartScheduler::run() {
  for (;;) {
    collectEnded();
    if (clock_.nowMs() >= run_.deadlineMs) {
      outliveAll();
      return;
    }
    // While stopping, nothing new starts, but the loop keeps going until every cancelled transfer
    // has posted its result.
    if (stopping()) {
      stopAll();
    } else {
      startWaiting();
      rebalance();
    }
    const bool waiting = std::any_of(run_.parts.begin(), run_.parts.end(), [](const auto& part) {
      return part->state == State::kWaiting;
    });
    if (transfers_.empty() && (stopping() || !waiting))
      return;
    clock_.sleep(kTickMs);
    sample();
  }
}

bool PartScheduler::stopping() const {
  return run_.cancel->isCancelled() || run_.serverFileChanged;
}

// A result whose id is no longer in transfers_ is dropped.
void PartScheduler::collectEnded() {
  for (const auto& [id, result] : hub_->takeEnded()) {
    if (transfers_.count(id) != 0) {
      finish(id, result);
      // The erase comes after finish, since finish looks the transfer up by id.
      transfers_.erase(id);
    }
  }
}

void PartScheduler::finish(int id, const RangeResult& result) {
  Transfer& transfer = transfers_.at(id);
  // Waits for the thread to end; its task has already posted, so run() has returned.
  transfer.thread->stop(TaskThread::kWaitForever);
  const int64_t now = clock_.nowMs();
  SourceRecord& source = run_.sources[transfer.source];
  --source.running;
  // Credits the source even for handed-off transfers; range->next() never passes the cut.
  source.bytes += transfer.range->next() - transfer.startNext;
  source.busyMs += now - transfer.startedMs;
  SegmentRecord& part = *transfer.part;
  // A part whose transfer field names another id has moved on, so only the source bookkeeping
  // above applies.
  if (part.transfer != id)
    return;
  part.transfer = -1;
  if (transfer.handedOff) {
    // Its bytes up to the cut stay; the rest went to another part.
    if (part.state == State::kDropped) {
      // A handoff at the part's start leaves it no bytes, so its file goes.
      utility::ufile::removeFile(part.partPath);
      return;
    }
    // A cut part counts as done only if its file holds exactly length() bytes; otherwise it fails
    // and is retried.
    const bool whole = sp::partFileSize(part.partPath) == part.length();
    part.state = whole ? State::kDone : State::kFailed;
    // An earlier failure recorded on the part is kept.
    if (!whole && !part.failure.failed())
      part.failure = result.failure;
    return;
  }
  // This makes stopping() true from the next tick on.
  if (result.serverFileChanged)
    run_.serverFileChanged = true;
  if (result.done) {
    part.state = State::kDone;
    const double rate = transfer.bytesPerSecond(now);
    // Feeds rebalance::chooseSplit with the rate of the last transfer to finish.
    if (rate > 0)
      lastFinishedRate_ = rate;
    dropSlowSources();
    return;
  }
  part.state = State::kFailed;
  part.failure = result.failure;
  // Neither cancellation nor a changed file is blamed on the source.
  if (result.failure.cause.kind == FailureKind::kCancelled || result.serverFileChanged)
    return;
  // A source that fails gets no new ranges while another one serves.
  const bool another =
      std::any_of(run_.sources.begin(), run_.sources.end(),
                  [&](const SourceRecord& s) { return &s != &source && s.usable; });
  // The last usable source is never disabled, so pickSource always has at least one to choose
  // from.
  if (another && source.usable) {
    KV_LOG_AS(profile_.downloadFileLog, "source %s failed; no new ranges from it",
              source.url.c_str());
    source.usable = false;
  }
}

// Runs after each success. A usable source whose rate, multiplied by kMuchSlower, is still below
// the best rate loses new ranges, as long as another source is usable. With kMuchSlower = k, a
// source at 1 MB/s against a best of 5 MB/s is dropped when k < 5. A source with no measured rate
// (≤ 0) is never dropped. Because `another` is checked afresh for each source, at least one stays
// usable.
void PartScheduler::dropSlowSources() {
  double best = 0;
  for (const SourceRecord& source : run_.sources)
    best = std::max(best, source.bytesPerSecond());
  for (SourceRecord& source : run_.sources) {
    const double rate = source.bytesPerSecond();
    const bool another =
        std::any_of(run_.sources.begin(), run_.sources.end(),
                    [&](const SourceRecord& s) { return &s != &source && s.usable; });
    if (source.usable && another && rate > 0 && rate * kMuchSlower < best) {
      KV_LOG_AS(profile_.downloadFileLog, "source %s much slower than the others; no new ranges",
                source.url.c_str());
      source.usable = false;
    }
  }
}

// Goes in index order and stops once the connections are full. start may mark a complete part done
// without using a connection, so the count is checked again before every part.
void PartScheduler::startWaiting() {
  for (size_t i = 0; i < run_.parts.size(); ++i) {
    if (connectionsInUse() >= run_.connections)
      return;
    if (run_.parts[i]->state == State::kWaiting)
      start(run_.parts[i]);
  }
}

// Checks the part file against its segment first. A file longer than its segment is truncated to
// the segment; if that fails, or the file is too small, it is deleted and the part starts again
// from 0. A complete part is marked done without a transfer unless overlap checking is on.
void PartScheduler::start(const SegmentRecordPtr& part) {
  const char* tag = profile_.segmentLog;
  KV_LOG_AS(tag, profile_.segmentStartLine, part->partPath.c_str());
  const sp::Segment segment = part->segment();
  uint64_t cached = sp::partFileSize(part->partPath);
  KV_LOG_AS(tag, "cache size %llu", ull(cached));
  sp::PartCheck check = sp::checkPart(cached, segment);
  if (check == sp::PartCheck::kCutBack) {
    KV_LOG_AS(tag, "part longer than its segment; cut back to %llu", ull(segment.length()));
    if (::truncate(part->partPath.c_str(), static_cast<off_t>(segment.length())) == 0) {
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
    utility::ufile::removeFile(part->partPath);
    cached = 0;
  }
  part->cachedSize = cached;
  // Clears a failure left from an earlier attempt, so it is not reported again.
  part->failure = {};

  RangeJob job;
  job.partPath = part->partPath;
  job.cachedSize = cached;
  job.totalSize = run_.size;
  job.ifRange = run_.validators.ifRange();
  // Both pointers outlive the transfer's thread, because TransferTask holds the hub and the part.
  job.downloaded = &hub_->downloadedSize;
  job.counted = &part->counted;

  const bool complete = sp::hasDownloaded(cached, segment);
  if (complete && !run_.verifyOverlap) {
    KV_LOG_AS(tag, "has downloaded");
    if (profile_.countsCompletePart)
      job.count(cached);
    part->state = State::kDone;
    return;
  }
  // Counts bytes already on disk, except for a complete part being re-checked on a stack whose
  // profile leaves complete parts uncounted.
  if (!complete || profile_.countsCompletePart)
    job.count(cached);
  // Without a validator the part proves it belongs to this file: its last bytes must read the
  // same again.
  job.overlap = run_.verifyOverlap ? std::min(kOverlapBytes, cached) : 0;
  // A half-open range. For a segment 1000..1999 with 300 bytes cached, it runs from 1300 to 2000,
  // while `asked` is 1300−o..1999, where o is the overlap, at most 300.
  auto range = std::make_shared<LiveRange>(segment.startPos + cached, segment.endPos + 1);
  job.range = range;
  job.asked = {segment.startPos + cached - job.overlap, segment.endPos};

  const int id = run_.nextTransfer++;
  Transfer& transfer = transfers_[id];
  transfer.part = part;
  transfer.range = range;
  transfer.cancel = std::make_shared<Cancellation>();
  // The run's cancellation reaches this transfer through the link, but handOff can cancel the
  // transfer alone.
  transfer.link = run_.cancel->onCancel([cancel = transfer.cancel] { cancel->cancel(); });
  transfer.source = pickSource();
  transfer.startedMs = transfer.lastByteMs = clock_.nowMs();
  transfer.startNext = transfer.lastNext = range->next();
  transfer.samples.emplace_back(transfer.startedMs, transfer.startNext);
  SourceRecord& source = run_.sources[transfer.source];
  // Counting running here steers the next pickSource to another source.
  ++source.running;
  job.url = source.url;
  KV_LOG_AS(profile_.downloadFileLog, "part %d: start %llu end %llu filePath %s", part->index,
            ull(segment.startPos), ull(segment.endPos), part->partPath.c_str());
  part->state = State::kRunning;
  part->transfer = id;
  transfer.thread = std::make_unique<TaskThread>();
  clock_.transferStarted();
  // Starts only after the part and transfer records are complete, so the id the task posts is
  // already known.
  transfer.thread->start(
      std::make_unique<TransferTask>(hub_, part, std::move(job), transfer.cancel, id));
}

// Marks when each transfer last moved and trims its samples. It keeps at least two and drops the
// oldest while the second is a full window old. With a 5000 ms window and samples at 0, 1000, …,
// 6000, only the one at 0 goes, so the window spans exactly 5000 ms.
void PartScheduler::sample() {
  const int64_t now = clock_.nowMs();
  for (auto& [id, transfer] : transfers_) {
    const uint64_t next = transfer.range->next();
    if (next != transfer.lastNext) {
      transfer.lastNext = next;
      transfer.lastByteMs = now;
      transfer.receivedAny = true;
    }
    transfer.samples.emplace_back(now, next);
    while (transfer.samples.size() > 2 &&
           now - transfer.samples[1].first >= rebalance::kRateWindowMs)
      transfer.samples.pop_front();
  }
}

// Works on a snapshot of the transfers that have not been handed off. Stalled transfers are handed
// off while part indices and the part's handoff count allow. Then, while no part waits and
// connections are free, the chosen range is split and its upper part started. The snapshot is
// taken again before each split, because every split changes ranges and adds a transfer.
void PartScheduler::rebalance() {
  const int64_t now = clock_.nowMs();
  std::vector<int> ids;
  std::vector<rebalance::Running> running;
  auto look = [&] {
    ids.clear();
    running.clear();
    for (const auto& [id, transfer] : transfers_) {
      if (transfer.handedOff)
        continue;
      ids.push_back(id);
      running.push_back({transfer.range->next(), transfer.range->end(),
                         transfer.bytesPerSecond(now), now - transfer.lastByteMs,
                         transfer.receivedAny});
    }
  };
  look();
  // Computed once: a handoff frees one connection and starts one, so the count stays the same.
  const int free = run_.connections - connectionsInUse();
  for (size_t i = 0; i < running.size(); ++i) {
    if (rebalance::stalled(running, i, free) && run_.nextIndex < sp::kMaxPartCount &&
        transfers_.at(ids[i]).part->handoffs < kMaxHandoffs)
      handOff(ids[i]);
  }
  const bool waiting = std::any_of(run_.parts.begin(), run_.parts.end(),
                                   [](const auto& part) { return part->state == State::kWaiting; });
  // `waiting` cannot change in this loop, since start leaves a part running or done, never
  // waiting.
  while (!waiting && connectionsInUse() < run_.connections && run_.nextIndex < sp::kMaxPartCount) {
    look();
    const rebalance::Split chosen = rebalance::chooseSplit(running, lastFinishedRate_);
    // The loop ends when no split is worth making or the cut was refused.
    if (chosen.which < 0 || !split(ids[static_cast<size_t>(chosen.which)], chosen.at))
      return;
  }
}

// Cuts the stalled transfer where it stands and gives the rest to a new part. A part that received
// nothing is dropped whole. The old transfer is cancelled but stays in transfers_ until its result
// arrives.
void PartScheduler::handOff(int id) {
  Transfer& transfer = transfers_.at(id);
  SegmentRecord& part = *transfer.part;
  const uint64_t at = transfer.range->next();
  const uint64_t last = part.endPos;
  // A refused cut leaves everything as it was.
  if (!transfer.range->cutAt(at))
    return;
  transfer.handedOff = true;
  transfer.cancel->cancel();
  if (at == part.startPos)
    part.state = State::kDropped;
  else
    part.endPos = at - 1;
  const SegmentRecordPtr moved = addPart(at, last);
  // Carried over so that one range is passed on at most kMaxHandoffs times.
  moved->handoffs = part.handoffs + 1;
  KV_LOG_AS(profile_.downloadFileLog, "part %d stalled; bytes %llu-%llu go to part %d", part.index,
            ull(at), ull(last), moved->index);
  // Written before the new transfer starts, so the resume state already names its part file.
  writeState();
  start(moved);
}

// The running transfer keeps bytes up to at−1; a new part takes bytes from at to the old end.
bool PartScheduler::split(int id, uint64_t at) {
  Transfer& transfer = transfers_.at(id);
  SegmentRecord& part = *transfer.part;
  const uint64_t last = part.endPos;
  if (!transfer.range->cutAt(at))
    return false;
  part.endPos = at - 1;
  const SegmentRecordPtr upper = addPart(at, last);
  KV_LOG_AS(profile_.downloadFileLog, "part %d split; bytes %llu-%llu go to part %d", part.index,
            ull(at), ull(last), upper->index);
  writeState();
  start(upper);
  return true;
}

SegmentRecordPtr PartScheduler::addPart(uint64_t startPos, uint64_t endPos) {
  auto part = std::make_shared<SegmentRecord>();
  // nextIndex only grows, which is why rebalance compares it with kMaxPartCount.
  part->index = run_.nextIndex++;
  part->partPath = sp::partPath(run_.path, part->index);
  part->startPos = startPos;
  part->endPos = endPos;
  run_.parts.push_back(part);
  return part;
}

// Runs once; results still come in through collectEnded as usual.
void PartScheduler::stopAll() {
  if (stopped_)
    return;
  stopped_ = true;
  for (auto& [id, transfer] : transfers_)
    transfer.cancel->cancel();
}

void PartScheduler::outliveAll() {
  if (!transfers_.empty())
    KV_LOG_AS(profile_.downloadFileLog, "time out");
  for (auto& [id, transfer] : transfers_) {
    transfer.cancel->cancel();
    // Left with its own references; its part is never retried, merged or deleted.
    transfer.thread->stop(0);
    // finish never runs for these transfers, so their sources are released here.
    --run_.sources[transfer.source].running;
    // Marked only if the part still belongs to this transfer and was not dropped.
    if (transfer.part->transfer == id && transfer.part->state != State::kDropped)
      transfer.part->state = State::kOutlived;
  }
  transfers_.clear();
}

// Handed-off transfers are winding down and no longer count against the limit.
int PartScheduler::connectionsInUse() const {
  return static_cast<int>(std::count_if(transfers_.begin(), transfers_.end(),
                                        [](const auto& entry) { return !entry.second.handedOff; }));
}

// Picks the usable source with the fewest running transfers, and the lowest index on a tie. If
// none is usable, it returns 0.
size_t PartScheduler::pickSource() const {
  size_t chosen = 0;
  bool found = false;
  for (size_t i = 0; i < run_.sources.size(); ++i) {
    const SourceRecord& source = run_.sources[i];
    if (!source.usable)
      continue;
    if (!found || source.running < run_.sources[chosen].running)
      chosen = i;
    found = true;
  }
  return chosen;
}

void PartScheduler::writeState() const {
  // A failed write is only logged, with the errno it left; the run goes on.
  if (!writeResumeState(run_.statePath(), run_.state()))
    KV_LOG_AS(profile_.downloadFileLog, "resume state not written %s %d", run_.statePath().c_str(),
              errno);
}

}  // namespace transfer
