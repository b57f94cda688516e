/*
 * Supplies the segment-count store a download reads and writes: a process-wide atomic in-memory
 * count starting at -1, the store carried by the caller's context, or a store that reports -1 and
 * drops every write.
 */
#include "transfer/download_context.h"

#include <atomic>

namespace transfer {
namespace {

class MemoryStore final : public SegmentCountStore {
 public:
  int getThreadCount() override { return count_.load(); }
  void setThreadCount(int count) override { count_.store(count); }

 private:
  std::atomic<int> count_{-1};
};

class NoStore final : public SegmentCountStore {
 public:
  int getThreadCount() override { return -1; }
  void setThreadCount(int) override {}
};

}  // namespace

SegmentCountStore& memorySegmentCountStore() {
  static MemoryStore store;
  return store;
}

SegmentCountStore& segmentCountStoreFor(const DownloadContext& context, bool useMemoryThreadCount) {
  static NoStore none;
  // Asking for the memory count wins even when the context carries its own store.
  if (useMemoryThreadCount)
    return memorySegmentCountStore();
  return context.segmentCounts != nullptr ? *context.segmentCounts : none;
}

}  // namespace transfer
