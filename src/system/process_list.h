// utility::process: looking at and stopping running programs by executable file name. The
// name of a process is the file name of its /proc/<pid>/exe link (" (deleted)" dropped), else
// the file name of the first word of its command line; names compare exactly (letter case
// counts).
//
// Threads: any thread; no shared state.
#ifndef SYSTEM_PROCESS_LIST_H_
#define SYSTEM_PROCESS_LIST_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace utility::process {

// Executable file name -> process id; the first (lowest) id per name.
using ProcessNameTable = std::map<std::string, uint32_t>;

// Adds every running process to `table` (names already present keep their id). The table is
// left as it was when /proc cannot be read.
void getProcessRunningMac(ProcessNameTable& table);

// Stands for "taskkill /F /IM name /T": every process whose name is exactly `name`, and every
// descendant of one, gets SIGKILL. Returns the number of processes signalled.
int killProcessTreeByName(const std::string& name);

// Waits until no process named one of `names` runs, looking every 50 ms, at most `waitMs`.
// True when none runs (at once or within the wait). A killed process that its parent has not
// reaped yet counts as gone.
bool waitUntilNoneRuns(std::span<const char* const> names, unsigned waitMs);

// The name of process `pid` as described above; empty when it has gone or has none.
std::string processName(pid_t pid);

}  // namespace utility::process

#endif  // SYSTEM_PROCESS_LIST_H_
