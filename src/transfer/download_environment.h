// What the segmented downloaders need from the application without depending on it: the
// persisted segment-count store and the "application is quitting" flag, which the install-workflow
// model implements and registers at start-up, and the process-wide in-memory segment count used by
// the game-package downloads.
//
// Threads: register at start-up before any download starts (and unregister only when none runs);
// the getters and the stores may be used from any thread. Registered objects are not owned and
// must outlive every download.
#ifndef TRANSFER_DOWNLOAD_ENVIRONMENT_H_
#define TRANSFER_DOWNLOAD_ENVIRONMENT_H_

namespace transfer {

// A segment count kept between downloads: a value 1..8, or -1 when none is known.
class SegmentCountStore {
 public:
  virtual ~SegmentCountStore() = default;
  virtual int getThreadCount() = 0;
  virtual void setThreadCount(int count) = 0;
};

// Set once shutdown begins; downloads then end their transfers early and skip the merge.
class QuittingFlag {
 public:
  virtual ~QuittingFlag() = default;
  virtual bool isQuitting() const = 0;
};

// The process-wide in-memory count (initially -1, never written to disk).
SegmentCountStore& memorySegmentCountStore();

// The persisted store (the model's). Without one registered, a store that knows nothing
// (getThreadCount -1) and forgets what it is given.
void setPersistedSegmentCountStore(SegmentCountStore* store);
SegmentCountStore& persistedSegmentCountStore();

// The quitting flag; without one registered the application is never quitting.
void setQuittingFlag(const QuittingFlag* flag);
bool isApplicationQuitting();

}  // namespace transfer

#endif  // TRANSFER_DOWNLOAD_ENVIRONMENT_H_
