/*
 * Runs each job on a thread of its own through std::async and keeps its future in one
 * function-local static list under a mutex, so the launcher never waits for the job. Each launch
 * first drops the futures that are already ready, so the list holds only the running jobs plus the
 * new one. waitForAsyncJobs waits on what is left against a single deadline and empties the list
 * only when every job has finished.
 */
#include "transfer/async_launch.h"

#include <chrono>
#include <future>
#include <list>
#include <mutex>
#include <system_error>
#include <utility>

#include "log/log.h"

namespace transfer {
namespace {

// Completions of the launched jobs; finished ones are dropped when the next one starts.
struct PendingJobs {
  std::mutex mutex;
  std::list<std::future<void>> jobs;
};

PendingJobs& pendingJobs() {
  static PendingJobs pending;
  return pending;
}

}  // namespace

bool launchAsync(std::function<void()> job) {
  if (!job)
    return false;
  std::future<void> started;
  try {
    // std::async with std::launch::async throws std::system_error when no thread can be started;
    // that case is logged and reported as false.
    started = std::async(std::launch::async, std::move(job));
  } catch (const std::system_error& error) {
    KV_LOG("no thread for the job: %s", error.what());
    return false;
  }
  PendingJobs& pending = pendingJobs();
  std::lock_guard<std::mutex> lock(pending.mutex);
  // A zero wait only polls: ready futures are erased, and their destructors return at once, while
  // running ones stay in the list.
  pending.jobs.remove_if([](const std::future<void>& done) {
    return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  pending.jobs.push_back(std::move(started));
  return true;
}

bool waitForAsyncJobs(unsigned boundMs) {
  // One deadline covers all the jobs, so boundMs bounds the whole wait, not each job: with 500 ms
  // and two jobs, the second gets only what the first one left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  PendingJobs& pending = pendingJobs();
  std::lock_guard<std::mutex> lock(pending.mutex);
  for (std::future<void>& job : pending.jobs) {
    // The lock is held for the whole wait, so a launch from another thread blocks until this
    // returns. On a timeout the list is kept, so a later wait still sees the jobs that are
    // running.
    if (job.wait_until(deadline) != std::future_status::ready) {
      KV_LOG("a job still runs after %u ms", boundMs);
      return false;
    }
  }
  pending.jobs.clear();
  return true;
}

}  // namespace transfer
