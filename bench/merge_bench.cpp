// Time to merge two part files into the target, the last step of a segmented download.
//
//   bench_merge DIR SIZE_MIB   (two parts of SIZE_MIB/2 each are made in DIR, then merged)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "transfer/segment_plan.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_merge DIR SIZE_MIB\n");
    return 2;
  }
  const std::string dir = argv[1];
  const uint64_t half = std::strtoull(argv[2], nullptr, 10) * 1048576 / 2;
  std::vector<char> block(1 << 20, 'k');
  std::vector<std::string> parts = {dir + "/merge.part0", dir + "/merge.part1"};
  for (const std::string& part : parts) {
    int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (uint64_t done = 0; done < half; done += block.size())
      if (write(fd, block.data(), block.size()) < 0) return 1;
    fsync(fd);
    close(fd);
  }
  const std::string target = dir + "/merge.bin";
  const auto start = std::chrono::steady_clock::now();
  int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  for (const std::string& part : parts) {
    int in = open(part.c_str(), O_RDONLY | O_CLOEXEC);
    int error = 0;
    if (transfer::segment_plan::appendPart(out, in, half, error) !=
        transfer::segment_plan::AppendResult::kAppended) {
      std::fprintf(stderr, "merge failed: errno %d\n", error);
      return 1;
    }
    close(in);
  }
  fsync(out);
  close(out);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("merged %.0f MiB in %.3f s (with fsync)\n", 2.0 * half / 1048576.0, seconds);
  for (const std::string& part : parts) unlink(part.c_str());
  unlink(target.c_str());
  return 0;
}
