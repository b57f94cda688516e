// kv-fetch as a whole process: a download killed with SIGKILL in the middle continues from its
// part files in a --resume run and yields the exact file, over either stack.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/kv_services.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"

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

TEST_P(KvFetchResumeTest, KilledDownloadResumesToTheExactFile) {
  testing_support::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("www").c_str(), 0755), 0);
  const std::string content = testing_support::patternBytes(kFileSize, 7);
  testing_support::writeFile(dir.file("www/pkg.exe"), content);
  // Paced so the kill lands in the middle: two segments at 4 MB/s each.
  testing_support::KvServices services({dir.file("www"), {"--rate", "4000000"}});
  ASSERT_TRUE(services.ok());

  const std::string target = dir.file("pkg.exe");
  const std::string url = services.httpUrl("/files/pkg.exe");
  pid_t first =
      spawn({KV_FETCH_BIN, "--stack", GetParam(), "--segments", "2", "--quiet", url, target});
  ASSERT_GT(first, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fileSize(target + ".part0") < kKillAfterPartBytes ||
         fileSize(target + ".part1") < kKillAfterPartBytes) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "parts never grew";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  ASSERT_EQ(fileSize(target), -1) << "nothing merged before the kill";
  const uint64_t kept = fileSize(target + ".part0") + fileSize(target + ".part1");

  // The server logs a request when its connection ends; wait for the two killed segments before
  // clearing the log, so only the second run is counted.
  while (countGets(services.requests()) < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "killed requests never logged";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(services.reset());
  pid_t second = spawn(
      {KV_FETCH_BIN, "--stack", GetParam(), "--segments", "2", "--resume", "--quiet", url, target});
  ASSERT_EQ(waitExit(second, std::chrono::seconds(120)), 0);
  EXPECT_TRUE(testing_support::readFile(target) == content) << "merged file differs";
  EXPECT_EQ(fileSize(target + ".part0"), -1);
  EXPECT_EQ(fileSize(target + ".part1"), -1);
  // The second run fetched only what the parts lacked (plus nothing for the size probe).
  EXPECT_LE(bytesServed(services.requests()), kFileSize - kept);
}

INSTANTIATE_TEST_SUITE_P(Stacks, KvFetchResumeTest, testing::Values("curl", "inet"));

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
