// The transfers of one run of a segmented download: starts the waiting parts on at most the
// run's number of connections, watches what each transfer brings, moves the cut while they run
// (a free connection takes the upper part of the range with the most time left; a stalled
// connection's range goes to a new one at once), and records how each part ended. The rules of
// when to move the cut are rebalance_rule.h's.
//
// Use: one per run step (the first pass, the retry pass); run() returns when no part waits and
// no transfer runs, or at the run's deadline, or once the download was cancelled or the server's
// file changed and the running transfers ended.
//
// Threads: the coordinating thread; one TaskThread per transfer.
#ifndef TRANSFER_PART_SCHEDULER_H_
#define TRANSFER_PART_SCHEDULER_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "transfer/rebalance_rule.h"
#include "transfer/segment_run.h"
#include "transfer/stack_profile.h"
#include "transfer/task_thread.h"

namespace transfer {

class PartScheduler {
 public:
  // How often the coordinator looks at its transfers.
  static constexpr unsigned kTickMs = 250;
  // The bytes a part without validators re-reads before it continues.
  static constexpr uint64_t kOverlapBytes = 65536;
  // Bytes handed on this often are not handed on again: a server that stalls every new
  // connection is left to the transfers' own low-speed limits.
  static constexpr int kMaxHandoffs = 3;
  // A source this many times slower than the fastest gets no new ranges.
  static constexpr double kMuchSlower = 4;

  PartScheduler(SegmentRun& run, std::shared_ptr<TransferHub> hub, const StackProfile& profile);
  ~PartScheduler();
  PartScheduler(const PartScheduler&) = delete;
  PartScheduler& operator=(const PartScheduler&) = delete;

  void run();

 private:
  struct Transfer {
    SegmentRecordPtr part;
    std::shared_ptr<LiveRange> range;
    std::shared_ptr<Cancellation> cancel;
    Cancellation::Registration link;
    std::unique_ptr<TaskThread> thread;
    size_t source = 0;
    int64_t startedMs = 0;
    int64_t lastByteMs = 0;
    uint64_t startNext = 0;
    uint64_t lastNext = 0;
    bool receivedAny = false;
    // (time, next byte) over the last kRateWindowMs.
    std::deque<std::pair<int64_t, uint64_t>> samples;
    // Its range went to another transfer; it only winds down and does not count as a connection.
    bool handedOff = false;

    double bytesPerSecond(int64_t now) const;
  };

  bool stopping() const;
  void collectEnded();
  void finish(int id, const RangeResult& result);
  void dropSlowSources();
  void startWaiting();
  // Starts the part's next transfer, or settles it without one; false when no connection is free.
  void start(const SegmentRecordPtr& part);
  void sample();
  void rebalance();
  void handOff(int id);
  bool split(int id, uint64_t at);
  SegmentRecordPtr addPart(uint64_t startPos, uint64_t endPos);
  void stopAll();
  void outliveAll();
  int connectionsInUse() const;
  size_t pickSource() const;
  void writeState() const;

  SegmentRun& run_;
  std::shared_ptr<TransferHub> hub_;
  const StackProfile& profile_;
  SegmentClock& clock_;
  std::map<int, Transfer> transfers_;
  bool stopped_ = false;
  // The rate of the latest transfer that finished its range: what a new connection may expect.
  double lastFinishedRate_ = -1;
};

}  // namespace transfer

#endif  // TRANSFER_PART_SCHEDULER_H_
