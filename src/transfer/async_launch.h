// The standard asynchronous launch for short fire-and-forget jobs (the hardware probe, the
// conversion report): each runs on a thread of its own and its completion is kept in one
// process-wide list, so launching never waits. The list lives until the process ends; at exit
// the jobs still running are waited for, so keep them short.
//
// Threads: any thread may launch.
#ifndef TRANSFER_ASYNC_LAUNCH_H_
#define TRANSFER_ASYNC_LAUNCH_H_

#include <functional>

namespace transfer {

// Starts `job`; false (and a log line) when no thread could be made.
bool launchAsync(std::function<void()> job);

// Waits up to `boundMs` in all for the jobs still running; true when none is left. A program
// whose jobs outlive the bound must not run its static destructors under them (the jobs may
// use what those destroy): it ends with _exit instead.
bool waitForAsyncJobs(unsigned boundMs);

}  // namespace transfer

#endif  // TRANSFER_ASYNC_LAUNCH_H_
