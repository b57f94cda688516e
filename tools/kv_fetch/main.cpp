// kv-fetch: one segmented download over either of the installer's HTTP stacks, as a whole
// process, for benchmarks and end-to-end tests.
//
//   kv-fetch [--stack curl|soup] [--resume] [--segments N] [--mirror URL]... [--ca FILE] [--quiet]
//            URL OUTPUT
//
// Exit status: 0 the file was assembled; 1 the download failed (code, detail and the cause
// printed); 2 bad usage.
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "system/glib_ptr.h"
#include "transfer/cancellation.h"
#include "transfer/download_context.h"
#include "transfer/failure_cause.h"
#include "transfer/mul_curl_downloader.h"
#include "transfer/mul_http_downloader.h"
#include "transfer/tls_trust.h"
#include "transfer/ui_task_dispatcher.h"

namespace {

// --help prints this to stdout; a wrong count of positional arguments prints it to stderr.
void usage(FILE* out) {
  std::fprintf(
      out,
      "usage: kv-fetch [options] URL OUTPUT\n"
      "\n"
      "  --stack curl|soup  which HTTP stack downloads (default curl)\n"
      "  --resume           continue from the part files of an earlier run\n"
      "  --segments N       seed the stored segment count (1..8; default: none stored)\n"
      "  --mirror URL       another address of the same file (repeatable); used when its\n"
      "                     probe finds the same size and strong entity tag\n"
      "  --ca FILE          trust this PEM bundle beside the system store\n"
      "  --log FILE         write the diagnostic log to FILE\n"
      "  --quiet            no progress display\n"
      "\n"
      "Result line: \"result: ok OUTPUT\", or \"result: failed code C detail D kind K\n"
      "status S library L errno E: SENTENCE\" (the downloader's code and detail, then the\n"
      "cause: its kind, HTTP status, library code and errno, and what to do).\n"
      "\n"
      "Exit status: 0 done, 1 the download failed, 2 bad usage.\n");
}

// The segment count lives for this run only, seeded by --segments; a rerun with the same seed
// cuts the file the same way, which is what resuming part files needs.
class SeededCountStore final : public transfer::SegmentCountStore {
 public:
  explicit SeededCountStore(int seed) : count_(seed) {}
  // Without --segments this returns -1, which the usage text describes as no count stored.
  int getThreadCount() override { return count_; }
  void setThreadCount(int count) override { count_ = count; }

 private:
  int count_;
};

struct Options {
  std::string stack = "curl";
  bool resume = false;
  // Stays -1 unless --segments gives a value from 1 to 8.
  int segments = -1;
  std::vector<std::string> mirrors;
  std::string ca;
  std::string log;
  bool quiet = false;
  std::string url;
  std::string output;
};

// 0 when the options are usable; otherwise the exit status.
int parse(int argc, char** argv, Options& options) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Steps `i` past the consumed value so the loop does not read it again; returns nullptr when
    // the option is the last argument.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kv-fetch: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      // -1 tells main that help was shown, which main turns into exit status 0.
      return -1;
    } else if (arg == "--resume") {
      options.resume = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--stack" || arg == "--segments" || arg == "--ca" || arg == "--log" ||
               arg == "--mirror") {
      const char* v = value(arg.c_str());
      if (!v)
        return 2;
      // Only one of these names can match; a repeated option keeps its last value, except
      // --mirror, which accumulates.
      if (arg == "--stack")
        options.stack = v;
      if (arg == "--ca")
        options.ca = v;
      if (arg == "--log")
        options.log = v;
      if (arg == "--mirror")
        options.mirrors.push_back(v);
      if (arg == "--segments") {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        // For example, "9" and "0" fail the range check, "3x" stops at 'x', and an empty value is
        // rejected before strtol is relied on.
        if (*v == '\0' || *end != '\0' || n < 1 || n > 8) {
          std::fprintf(stderr, "kv-fetch: --segments takes a number from 1 to 8\n");
          return 2;
        }
        options.segments = static_cast<int>(n);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "kv-fetch: unknown option %s\n", arg.c_str());
      return 2;
    } else if (positional == 0) {
      options.url = arg;
      ++positional;
    } else if (positional == 1) {
      options.output = arg;
      ++positional;
    } else {
      std::fprintf(stderr, "kv-fetch: too many arguments\n");
      return 2;
    }
  }
  // Checked after the loop, so only the last --stack given matters.
  if (options.stack != "curl" && options.stack != "soup") {
    std::fprintf(stderr, "kv-fetch: --stack is curl or soup\n");
    return 2;
  }
  if (positional != 2) {
    usage(stderr);
    return 2;
  }
  return 0;
}

std::string mib(unsigned long bytes) {
  char text[32];
  // For example, 1572864 bytes prints as "1.5".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // 0 continues; -1 (help) exits 0; any other status is returned as is.
  if (int status = parse(argc, argv, options))
    return status < 0 ? 0 : status;

  if (!options.log.empty()) {
    common::setLogHook(common::defaultLogHook);
    common::initLog(options.log);
  }
  if (!options.ca.empty())
    transfer::setExtraCaFile(options.ca);
  // The store and the cancellation outlive both downloaders, since the context holds a pointer to
  // the store and shares the cancellation.
  SeededCountStore store(options.segments);
  auto cancel = std::make_shared<transfer::Cancellation>();
  const transfer::DownloadContext context{&store, cancel};

  // Created before the worker starts, so the worker can use instance() to hand the loop's quit to
  // the main thread.
  UiTaskDispatcher::create(nullptr);
  const utility::GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));

  const bool terminal = isatty(STDERR_FILENO);
  const auto started = std::chrono::steady_clock::now();
  // The rate is bytes done divided by elapsed time, e.g. 10 MiB after 4 s shows 2.5 MiB/s. On a
  // terminal, '\r' rewrites one line; otherwise each update is a line of its own.
  auto progress = [&](int percent, unsigned long total, unsigned long done) {
    if (options.quiet)
      return;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double rate = seconds > 0 ? static_cast<double>(done) / 1048576.0 / seconds : 0;
    std::fprintf(
        stderr,
        terminal ? "\r%3d%%  %s / %s MiB  %.1f MiB/s   " : "%3d%%  %s / %s MiB  %.1f MiB/s\n",
        percent, mib(done).c_str(), mib(total).c_str(), rate);
  };

  // Both downloaders are built and configured identically, but only the one named by --stack runs.
  KVMulCurlDownloader curl(context);
  KVMulHttpDownloader soup(context);
  curl.progressCallback = progress;
  soup.progressCallback = progress;
  curl.mirrors = options.mirrors;
  soup.mirrors = options.mirrors;

  // SIGINT/SIGTERM: the download ends its transfers and keeps the part files for --resume.
  auto onSignal = +[](gpointer data) -> gboolean {
    static_cast<transfer::Cancellation*>(data)->cancel();
    // Returning G_SOURCE_CONTINUE keeps the handler installed, so a repeated signal cancels again
    // instead of killing the process.
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGINT, onSignal, cancel.get());
  g_unix_signal_add(SIGTERM, onSignal, cancel.get());

  int32_t errorCode = 0;
  int32_t errorDetail = 0;
  bool ok = false;
  std::string errorText;
  transfer::FailureCause cause;
  // The blocking download runs on a worker thread while the main thread runs the loop that
  // delivers signals; the captured results are read only after join.
  std::thread worker([&] {
    if (options.stack == "curl") {
      ok = curl.downloadFile(options.url, options.output, options.resume, errorCode, errorDetail);
      errorText = curl.lastErrorText();
      cause = curl.lastFailure();
    } else {
      ok = soup.downloadFile(options.url, options.output, options.resume, errorCode, errorDetail);
      // The soup path sets no error text, so only curl failures print the extra stderr line.
      cause = soup.lastFailure();
    }
    // The quit is queued to the main thread, where the loop runs, so g_main_loop_run returns only
    // after the results are written.
    UiTaskDispatcher::instance()->runOnUiThread([&] { g_main_loop_quit(loop.get()); });
  });
  g_main_loop_run(loop.get());
  worker.join();

  // Ends the line that '\r' progress updates kept rewriting.
  if (!options.quiet && terminal)
    std::fprintf(stderr, "\n");
  // A cancellation overrides the outcome, even a download that completed.
  if (cancel->isCancelled()) {
    ok = false;
    cause.kind = transfer::FailureKind::kCancelled;
  }
  if (ok) {
    std::printf("result: ok %s\n", options.output.c_str());
  } else {
    // A failure without a recorded cause is reported as kOther, so the result line always names a
    // kind.
    if (!cause.failed())
      cause.kind = transfer::FailureKind::kOther;
    std::printf("result: failed code %d detail %d %s: %s\n", errorCode, errorDetail,
                transfer::failureFields(cause).c_str(), transfer::describeFailure(cause).c_str());
    if (!errorText.empty())
      std::fprintf(stderr, "kv-fetch: %s\n", errorText.c_str());
  }
  // Waits at most two seconds for queued log output before exiting.
  common::flushLog(std::chrono::seconds(2));
  return ok ? 0 : 1;
}
