#include "system/process_list.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.h"
#include "system/dir_ptr.h"
#include "system/locked_file.h"

namespace utility::process {
namespace {

// stat is one line; a command line with its environment never exceeds the 6 MiB the kernel
// allows exec's arguments, whatever the stack limit.
constexpr std::size_t kMaxProcFileBytes = 8u << 20;

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text of a /proc file; empty when the process is gone or the file is not readable.
std::string readAll(const std::string& path) {
  return readFileBounded(path, kMaxProcFileBytes).content;
}

struct ProcessEntry {
  pid_t pid;
  pid_t parent;
  std::string name;
};

// The parent id from /proc/<pid>/stat (after the name, which may hold ')'); -1 when gone.
pid_t parentOf(pid_t pid) {
  const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  long parent = -1;
  fields >> state >> parent;
  return fields ? static_cast<pid_t>(parent) : -1;
}

// Tests run the installer beside other installers and emulators of the same user: with
// KV_TEST_PROCESS_SCOPE=<pid> only that process and its descendants are seen (and stopped).
// 0 when unset.
pid_t processScope() {
  const char* text = std::getenv("KV_TEST_PROCESS_SCOPE");
  if (text == nullptr || *text == '\0')
    return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end && *end == '\0' && pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Keeps the processes of `pids` that are `scope` or descend from it.
void keepScope(std::vector<pid_t>& pids, pid_t scope) {
  std::map<pid_t, pid_t> parents;
  for (pid_t pid : pids)
    parents[pid] = parentOf(pid);
  std::vector<pid_t> kept;
  for (pid_t pid : pids) {
    // Bounded by the number of processes: a chain never visits one twice.
    pid_t at = pid;
    for (size_t steps = 0; at > 0 && at != scope && steps <= pids.size(); ++steps) {
      const auto found = parents.find(at);
      at = found == parents.end() ? -1 : found->second;
    }
    if (at == scope)
      kept.push_back(pid);
  }
  pids = std::move(kept);
}

// Process ids under /proc in ascending order; false when /proc cannot be read.
bool listPids(std::vector<pid_t>& pids) {
  const DirPtr dir(::opendir("/proc"));
  if (!dir)
    return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end && *end == '\0' && pid > 0 && pid <= INT_MAX)
      pids.push_back(static_cast<pid_t>(pid));
  }
  std::sort(pids.begin(), pids.end());
  if (const pid_t scope = processScope())
    keepScope(pids, scope);
  return true;
}

}  // namespace

std::string processName(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  char target[PATH_MAX];
  const ssize_t length = ::readlink((base + "/exe").c_str(), target, sizeof(target) - 1);
  if (length > 0) {
    std::string path(target, static_cast<size_t>(length));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
      path.resize(path.size() - deleted.size());
    return fileNameOf(path);
  }
  // Another user's process, or a kernel thread (no command line: no name).
  const std::string commandLine = readAll(base + "/cmdline");
  return fileNameOf(std::string(commandLine.c_str()));
}

void getProcessRunningMac(ProcessNameTable& table) {
  std::vector<pid_t> pids;
  if (!listPids(pids)) {
    KV_LOG("create tool help snapshot failed! err = %d", errno);
    return;
  }
  for (pid_t pid : pids) {
    const std::string name = processName(pid);
    if (!name.empty())
      table.emplace(name, static_cast<uint32_t>(pid));
  }
}

int killProcessTreeByName(const std::string& name) {
  std::vector<pid_t> pids;
  if (name.empty() || !listPids(pids)) {
    KV_LOG("no process list for [%s] err = %d", name.c_str(), errno);
    return 0;
  }
  std::vector<ProcessEntry> processes;
  std::set<pid_t> doomed;
  for (pid_t pid : pids) {
    ProcessEntry entry{pid, parentOf(pid), processName(pid)};
    if (entry.name == name)
      doomed.insert(pid);
    processes.push_back(std::move(entry));
  }
  // Descendants: repeat until no process with a doomed parent is left out (bounded by the
  // number of processes, since every pass adds at least one).
  for (bool grew = !doomed.empty(); grew;) {
    grew = false;
    for (const ProcessEntry& entry : processes) {
      if (doomed.count(entry.parent) && doomed.insert(entry.pid).second)
        grew = true;
    }
  }
  int signalled = 0;
  for (pid_t pid : doomed) {
    if (::kill(pid, SIGKILL) == 0)
      ++signalled;
    else
      KV_LOG("kill %d failed err = %d", static_cast<int>(pid), errno);
  }
  KV_LOG("[%s] %d processes killed", name.c_str(), signalled);
  return signalled;
}

}  // namespace utility::process

namespace utility::process {

bool waitUntilNoneRuns(std::span<const char* const> names, unsigned waitMs) {
  constexpr unsigned kPollMs = 50;
  for (unsigned waited = 0;; waited += kPollMs) {
    ProcessNameTable table;
    getProcessRunningMac(table);
    const bool anyRuns = std::any_of(names.begin(), names.end(),
                                     [&table](const char* name) { return table.count(name) != 0; });
    if (!anyRuns)
      return true;
    if (waited >= waitMs)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

}  // namespace utility::process
