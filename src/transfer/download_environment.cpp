/*
 * Holds the process-wide registrations the downloaders consult: a persisted segment-count store
 * and a quitting flag, each kept in an atomic pointer so getters on any thread see the latest
 * registration. When nothing is registered, the getters fall back to a store that reports -1 and
 * to "not quitting", and the in-memory count lives in a function-local static.
 */
#include "transfer/download_environment.h"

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

std::atomic<SegmentCountStore*> g_persistedStore{nullptr};
std::atomic<const QuittingFlag*> g_quittingFlag{nullptr};

}  // namespace

SegmentCountStore& memorySegmentCountStore() {
  static MemoryStore store;
  return store;
}

void setPersistedSegmentCountStore(SegmentCountStore* store) {
  g_persistedStore.store(store);
}

SegmentCountStore& persistedSegmentCountStore() {
  static NoStore none;
  SegmentCountStore* store = g_persistedStore.load();
  return store != nullptr ? *store : none;
}

void setQuittingFlag(const QuittingFlag* flag) {
  g_quittingFlag.store(flag);
}

bool isApplicationQuitting() {
  const QuittingFlag* flag = g_quittingFlag.load();
  // With no flag registered the application is never quitting.
  return flag != nullptr && flag->isQuitting();
}

}  // namespace transfer
