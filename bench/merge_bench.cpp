// Time to assemble two part files into the target, the last step of a segmented download: the
// merge of segment_plan.h (part 1 appended to part 0, then renamed), the former way (both parts
// copied into a new file), and `cp` of the same bytes. Each ends with the target's fsync.
//
//   bench_merge DIR SIZE_MIB   (two parts of SIZE_MIB/2 each are made in DIR for every run)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "transfer/segment_plan.h"

namespace sp = transfer::segment_plan;

namespace {

bool writeParts(const std::string& target, uint64_t half) {
  std::vector<char> block(1 << 20, 'k');
  for (int i = 0; i < 2; ++i) {
    int fd = open(sp::partPath(target, i).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (uint64_t done = 0; done < half; done += block.size())
      if (write(fd, block.data(), block.size()) < 0)
        return false;
    fsync(fd);
    close(fd);
  }
  return true;
}

bool syncFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0)
    close(fd);
  return ok;
}

// Seconds `step` takes, or -1 when it failed.
double timed(const std::function<bool()>& step) {
  const auto start = std::chrono::steady_clock::now();
  if (!step())
    return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_merge DIR SIZE_MIB\n");
    return 2;
  }
  const std::string dir = argv[1];
  const uint64_t half = std::strtoull(argv[2], nullptr, 10) * 1048576 / 2;
  const std::string target = dir + "/merge.bin";
  const sp::MergeCodes codes{-20, -31, -32, "open", "map", "write"};

  if (!writeParts(target, half))
    return 1;
  const double merge = timed([&] {
    int32_t detail = 0;
    return sp::mergeParts(target, 2, codes, "bench_merge", detail) == 0 && syncFile(target);
  });

  if (!writeParts(target, half))
    return 1;
  const double former = timed([&] {
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    for (int i = 0; i < 2 && ok; ++i) {
      int in = open(sp::partPath(target, i).c_str(), O_RDONLY | O_CLOEXEC);
      int error = 0;
      ok = in >= 0 && sp::appendPart(out, in, half, error) == sp::AppendResult::kAppended;
      close(in);
    }
    ok = ok && fsync(out) == 0;
    close(out);
    return ok;
  });
  for (int i = 0; i < 2; ++i)
    unlink(sp::partPath(target, i).c_str());

  const std::string copy = dir + "/merge.copy";
  const double cp = timed([&] {
    const std::string command = "cp --reflink=never '" + target + "' '" + copy + "'";
    return std::system(command.c_str()) == 0 && syncFile(copy);
  });
  unlink(target.c_str());
  unlink(copy.c_str());

  std::printf("%-34s %8s %8s\n", "assembling 2 parts (with fsync)", "s", "ratio");
  std::printf("%-34s %8.3f %8.2f\n", "append to part 0 + rename", merge, merge / former);
  std::printf("%-34s %8.3f %8.2f\n", "copy both into a new file (former)", former, 1.0);
  std::printf("%-34s %8.3f %8.2f\n", "cp of the same bytes", cp, cp / former);
  return merge < 0 || former < 0 || cp < 0 ? 1 : 0;
}
