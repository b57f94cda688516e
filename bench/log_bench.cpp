// Cost of the diagnostic log: the caller's price per writeLog call, and how many lines per
// second reach the file, from 1 and 8 threads.
//
//   build/bench/bench_log --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "log/log.h"
#include "log/log_stream.h"
#include "log/log_writer.h"

namespace {

std::string scratchPath(const char* name) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

// The process-wide log, as the program runs it: writeLog on the caller's thread. Lines above the
// pending limit are dropped by design, so this measures the caller's cost, not throughput.
void BM_WriteLogCaller(benchmark::State& state) {
  static bool started = [] {
    common::setLogHook(common::defaultLogHook);
    return common::initLog(scratchPath("bench-log-caller"));
  }();
  (void)started;
  int i = 0;
  for (auto _ : state) {
    KV_LOG("download progress %d bytes of %s, 下载中", ++i, "/home/user/kvqcdrop/Korvane9/pkg.exe");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteLogCaller)->Threads(1)->Threads(8)->UseRealTime();

// Lines that reach the file per second: a writer whose pending limit never refuses, fed by
// formatted lines from 1 or 8 threads. Each iteration appends a batch and waits until it is on
// disk, so the figure is lines written, not lines queued.
constexpr int kBatch = 2000;
std::unique_ptr<common::LogWriter> g_throughputWriter;

void BM_LinesToFile(benchmark::State& state) {
  if (state.thread_index() == 0) {
    common::LogWriter::Options options;
    options.threshold = 64 << 20;  // refuse nothing the bench produces
    g_throughputWriter =
        std::make_unique<common::LogWriter>(scratchPath("bench-log-file"), options);
  }
  common::LogStream stream;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      stream.format(common::LogStamp::now(), "KVMulCurlDownloader::_threadDownload", 412,
                    "segment 3 wrote 65536 bytes, total 104857600");
      g_throughputWriter->append(stream.view());
    }
    g_throughputWriter->flush(std::chrono::seconds(30));
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (state.thread_index() == 0) {
    std::string path = g_throughputWriter->filePath();
    g_throughputWriter.reset();
    unlink(path.c_str());
  }
}
BENCHMARK(BM_LinesToFile)->Threads(1)->Threads(8)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
