// kv-fetch as a whole process: a download killed with SIGKILL in the middle (also after its cut
// moved) continues from its part files in a --resume run and yields the exact file, over either
// stack; every failure's cause reaches the result line.
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "transfer/resume_state.h"

extern char** environ;

namespace {

#ifdef KV_FETCH_BIN
constexpr uint64_t kFileSize = 24u << 20;
constexpr off_t kKillAfterPartBytes = 5 << 20;  // above the 4 MiB "too small" rule

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  return pid;
}

// Exit status, or -1 when it did not end within the bound (it is then killed).
int waitExit(pid_t pid, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

off_t fileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

long countGets(const std::vector<testing_support::LoggedRequest>& requests) {
  return std::count_if(requests.begin(), requests.end(),
                       [](const auto& request) { return request.method == "GET"; });
}

uint64_t bytesServed(const std::vector<testing_support::LoggedRequest>& requests) {
  uint64_t total = 0;
  for (const auto& request : requests)
    total += request.bytesSent;
  return total;
}

class KvFetchResumeTest : public testing::TestWithParam<const char*> {};

// The cut a run was killed in is the cut its resume continues: the one it started with, or one
// that moved (the slow connection's range went partly to a third part).
TEST_P(KvFetchResumeTest, KilledDownloadResumesToTheExactFile) {
  const struct {
    const char* name;
    const char* rate;  // every connection's
    // Every range at 4 MB/s; or all at 8 MB/s but the first at 1 MB/s: the fast half ends first
    // and its connection takes most of what the slow one has left.
    const char* fault;
    std::vector<int> grown;  // killed once these parts hold kKillAfterPartBytes
    size_t parts;
  } cases[] = {
      {"first_cut", "4000000", "", {0, 1}, 2},
      {"moved_cut",
       "8000000",
       R"({"method":"GET","range":"present","times":1,"rate":1000000})",
       {2},
       3},
  };
  uint32_t seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("www").c_str(), 0755), 0);
    const std::string content = testing_support::patternBytes(kFileSize, seed++);
    testing_support::writeFile(dir.file("www/pkg.exe"), content);
    testing_support::KvServices services({dir.file("www"), {"--rate", c.rate}});
    ASSERT_TRUE(services.ok());
    if (*c.fault != '\0') {
      ASSERT_TRUE(services.setFault(c.fault));
    }

    const std::string target = dir.file("pkg.exe");
    auto part = [&target](int index) { return target + ".part" + std::to_string(index); };
    const std::string url = services.httpUrl("/files/pkg.exe");
    pid_t first =
        spawn({KV_FETCH_BIN, "--stack", GetParam(), "--segments", "2", "--quiet", url, target});
    ASSERT_GT(first, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto grown = [&] {
      return std::all_of(c.grown.begin(), c.grown.end(),
                         [&](int index) { return fileSize(part(index)) >= kKillAfterPartBytes; });
    };
    while (!grown() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    ASSERT_TRUE(grown()) << "parts never grew";
    ASSERT_EQ(fileSize(target), -1) << "nothing merged before the kill";
    transfer::ResumeState state;
    ASSERT_TRUE(transfer::readResumeState(transfer::resumeStatePath(target), state));
    ASSERT_EQ(state.parts.size(), c.parts);
    // What the resume continues: the parts it trusts (4 MiB and more).
    uint64_t kept = 0;
    for (const auto& cut : state.parts) {
      if (fileSize(part(cut.index)) >= (4 << 20))
        kept += static_cast<uint64_t>(fileSize(part(cut.index)));
    }

    // The server logs a request when its connection ends; wait for the killed ones before
    // clearing the log, so only the second run is counted.
    while (countGets(services.requests()) < static_cast<long>(c.parts)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "killed requests never logged";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(services.reset());
    pid_t second = spawn({KV_FETCH_BIN, "--stack", GetParam(), "--segments", "2", "--resume",
                          "--quiet", url, target});
    ASSERT_EQ(waitExit(second, std::chrono::seconds(120)), 0);
    EXPECT_TRUE(testing_support::readFile(target) == content) << "merged file differs";
    for (const auto& cut : state.parts)
      EXPECT_EQ(fileSize(part(cut.index)), -1);
    // The second run fetched only what the parts lacked (plus nothing for the size probe).
    EXPECT_LE(bytesServed(services.requests()), kFileSize - kept);
  }
}

INSTANTIATE_TEST_SUITE_P(Stacks, KvFetchResumeTest, testing::Values("curl", "soup"));

// Runs kv-fetch with its stdout in `output`; `fileSizeLimit` > 0 caps the files it may write
// (RLIMIT_FSIZE, which fails the write with EFBIG). Exit status, or -1.
int runFetch(const std::vector<std::string>& args, std::string& output, rlim_t fileSizeLimit = 0) {
  int out[2];
  if (pipe(out) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit { fileSizeLimit, fileSizeLimit };
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  const int status = waitExit(pid, std::chrono::seconds(60));
  char buffer[4096];
  ssize_t got = 0;
  output.clear();
  while ((got = read(out[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(got));
  close(out[0]);
  return status;
}

// A loopback port nobody listens on.
int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class KvFetchFailureTest : public testing::TestWithParam<const char*> {};

TEST_P(KvFetchFailureTest, EveryCauseReachesTheResultLine) {
  testing_support::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("www").c_str(), 0755), 0);
  testing_support::writeFile(dir.file("www/pkg.exe"), testing_support::patternBytes(12 << 20, 3));
  testing_support::writeFile(dir.file("www/other.exe"), testing_support::patternBytes(12 << 20, 4));
  testing_support::KvServices services({dir.file("www"), {}});
  ASSERT_TRUE(services.ok());
  const std::string url = services.httpUrl("/files/pkg.exe");
  const struct {
    const char* kind;
    std::string url;
    std::string output;
    std::string fault;
    rlim_t fileSizeLimit;
  } cases[] = {
      {"connection_refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/pkg.exe",
       dir.file("out"), "", 0},
      {"name_resolution", "http://no-such-host.invalid/pkg.exe", dir.file("out"), "", 0},
      {"http_status status 404", services.httpUrl("/files/missing.exe"), dir.file("out"), "", 0},
      {"tls_unknown_issuer",
       "https://localhost:" + std::to_string(services.untrustedHttpsPort()) + "/files/pkg.exe",
       dir.file("out"), "", 0},
      {"short_body", url, dir.file("out"),
       R"({"method":"GET","range":"present","truncate_after":100000})", 0},
      {"folder_not_writable", url, dir.file("no/such/folder/out"), "", 0},
      // The parts fit under the limit; part 0 with part 1 appended does not.
      {"disk_full", url, dir.file("full"), "", 8u << 20},
      // Every range finds a new version of the file: the restart meets another one.
      {"server_file_changed", url, dir.file("changing"),
       R"({"method":"GET","range":"present","replace_with":"other.exe"})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(services.clearFaults());
    if (!c.fault.empty()) {
      ASSERT_TRUE(services.setFault(c.fault));
    }
    std::string output;
    EXPECT_EQ(runFetch({KV_FETCH_BIN, "--quiet", "--stack", GetParam(), "--segments", "2", c.url,
                        c.output},
                       output, c.fileSizeLimit),
              1);
    EXPECT_NE(output.find(std::string("result: failed code ")), std::string::npos) << output;
    EXPECT_NE(output.find(std::string(" kind ") + c.kind), std::string::npos) << output;
    // Nothing half made lies under the target's name.
    EXPECT_EQ(fileSize(c.output), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Stacks, KvFetchFailureTest, testing::Values("curl", "soup"));

TEST(KvFetchTest, BadUsageAndFailedDownloadHaveTheirStatus) {
  EXPECT_EQ(waitExit(spawn({KV_FETCH_BIN}), std::chrono::seconds(10)), 2);
  EXPECT_EQ(waitExit(spawn({KV_FETCH_BIN, "--stack", "ftp", "u", "o"}), std::chrono::seconds(10)),
            2);
  testing_support::TempDir dir;
  testing_support::KvServices services({dir.path(), {}});
  ASSERT_TRUE(services.ok());
  EXPECT_EQ(waitExit(spawn({KV_FETCH_BIN, "--quiet", services.httpUrl("/files/missing.bin"),
                            dir.file("out")}),
                     std::chrono::seconds(60)),
            1);
}
#endif

}  // namespace
