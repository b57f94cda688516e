// What the caller of a segmented download passes in: where the segment count is kept between
// downloads and the cancellation that stops the download. There is no process-wide registration:
// every download gets its context from whoever starts it.
//
// Threads: a store may be called from any download thread; see cancellation.h for the other.
#ifndef TRANSFER_DOWNLOAD_CONTEXT_H_
#define TRANSFER_DOWNLOAD_CONTEXT_H_

#include <memory>

#include "transfer/cancellation.h"

namespace transfer {

// A segment count kept between downloads: a value 1..8, or -1 when none is known.
class SegmentCountStore {
 public:
  virtual ~SegmentCountStore() = default;
  virtual int getThreadCount() = 0;
  virtual void setThreadCount(int count) = 0;
};

// The process-wide in-memory count (initially -1, never written to disk), for downloads that ask
// for it (useMemoryThreadCount).
SegmentCountStore& memorySegmentCountStore();

struct DownloadContext {
  // The persisted count (only looked through; must outlive the download). Null: a store that
  // knows nothing and forgets what it is given.
  SegmentCountStore* segmentCounts = nullptr;
  // Stops the download: its transfers end, no retry pass and no merge run, the parts stay.
  // Null: the download makes one of its own that nothing outside cancels.
  std::shared_ptr<Cancellation> cancellation;
};

// The store a download uses: the in-memory one when asked for, else the context's, else one that
// knows nothing and forgets what it is given.
SegmentCountStore& segmentCountStoreFor(const DownloadContext& context, bool useMemoryThreadCount);

}  // namespace transfer

#endif  // TRANSFER_DOWNLOAD_CONTEXT_H_
