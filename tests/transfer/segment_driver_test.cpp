// The segment driver against a fake fetcher in simulated time: every transfer delivers its
// scripted bytes per tick of the driver's clock, so splits, handoffs, retries and resumes come out
// the same on every run. The table holds the ranges each run asked for, part by part, and how the
// download ended.
#include "transfer/segment_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/file_util.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "transfer/part_scheduler.h"
#include "transfer/range_receiver.h"
#include "transfer/resume_state.h"

namespace transfer {
namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kSize = 16 * kMiB;
constexpr char kUrl[] = "http://files.example/pkg.run";
constexpr int32_t kStatusCode = -9;
constexpr int32_t kReadCode = -11;

// How one transfer behaves. A part's transfers take the scripts given for its index in turn; any
// other transfer is fast.
struct Script {
  uint64_t bytesPerSecond = 8 * kMiB;
  // After this many bytes of its body: stops delivering for good, or fails as a short body.
  std::optional<uint64_t> stallAfter;
  std::optional<uint64_t> failAfter;
  // Answers this status instead of the range.
  int status = 206;
  // Ends as a timeout once quiet this long (the stack's own low-speed limit).
  std::optional<int64_t> quietLimitMs;
};

// Simulated time: it moves only when the driver's coordinator sleeps, and a sleep returns once
// every running transfer has delivered its share of the tick (or ended).
class SimulatedTime final : public SegmentClock {
 public:
  int64_t nowMs() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }

  void sleep(unsigned ms) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return settled(); });
      now_ += ms;
      ++tick_;
      parkedAtTick_ = 0;
      changed_.notify_all();
      changed_.wait(lock, [this] { return settled(); });
    }
    if (killAtMs && nowMs() >= *killAtMs && kill) {
      killAtMs.reset();
      kill->cancel();
    }
  }

  void transferStarted() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++live_;
  }
  void transferEnded() override {
    std::lock_guard<std::mutex> lock(mutex_);
    --live_;
    changed_.notify_all();
  }
  void wake() override {}

  // A transfer waits for the tick after `seen`; nullopt once `stopped` says it was cancelled.
  std::optional<int64_t> awaitTick(int64_t seen, const bool& stopped) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (seen == tick_)
      ++parkedAtTick_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return tick_ > seen || stopped; });
    if (stopped) {
      if (tick_ == seen)
        --parkedAtTick_;
      return std::nullopt;
    }
    return tick_;
  }
  int64_t tick() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tick_;
  }
  // Wakes waiting transfers to look at their stop flags (which the caller set under lock()).
  std::mutex& mutex() { return mutex_; }
  void notify() { changed_.notify_all(); }

  std::optional<int64_t> killAtMs;
  std::shared_ptr<Cancellation> kill;

 private:
  bool settled() const { return parkedAtTick_ == live_; }

  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_ = 0;
  int64_t tick_ = 0;
  int live_ = 0;
  int parkedAtTick_ = 0;
};

// The server: one file, its validators, and transfers that follow their scripts. Every address
// serves the file's bytes; a mirror's probe answers what `probes` says for it.
class FakeFetcher final : public SegmentFetcher {
 public:
  FakeFetcher(SimulatedTime& time, std::map<int, std::vector<Script>> scripts)
      : time_(time), scripts_(std::move(scripts)) {}

  ProbeResult probe(const std::string& url, Cancellation&) override {
    const auto mirror = probes.find(url);
    if (mirror != probes.end())
      return mirror->second;
    ProbeResult result;
    result.ok = true;
    result.size = content.size();
    result.validators = validators;
    return result;
  }
  bool checkUrl(const std::string&, DownloadFailure&) override { return true; }

  RangeResult fetchRange(const RangeJob& job, Cancellation& cancel) override {
    Script script;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::string index = job.partPath.substr(job.partPath.rfind(".part") + 5);
      asked.push_back("part" + index + " " + segment_plan::rangeText(job.asked));
      served[job.url].push_back(std::stoi(index));
      std::vector<Script>& mine = scripts_[std::stoi(index)];
      if (!mine.empty()) {
        script = mine.front();
        mine.erase(mine.begin());
      }
    }
    RangeResult result;
    RangeReceiver receiver(job);
    if (!receiver.openPart()) {
      result.failure = DownloadFailure::file(-100, errno);
      return result;
    }
    // A changed file answers its If-Range with the whole of the new version.
    const bool otherVersion = !job.ifRange.empty() && job.ifRange != validators.ifRange();
    const int status = script.status != 206 ? script.status : otherVersion ? 200 : 206;
    const RangeReceiver::Answer answer = receiver.judge(
        status,
        "bytes " + segment_plan::rangeText(job.asked) + "/" + std::to_string(content.size()),
        validators, -1);
    if (answer != RangeReceiver::Answer::kRange) {
      result.failure = DownloadFailure::httpStatus(kStatusCode, status);
      result.serverFileChanged = answer == RangeReceiver::Answer::kServerFileChanged;
      return result;
    }
    bool stopped = false;
    Cancellation::Registration hook = cancel.onCancel([&] {
      std::lock_guard<std::mutex> lock(time_.mutex());
      stopped = true;
      time_.notify();
    });
    uint64_t sent = 0;
    int64_t quietMs = 0;
    int64_t seen = time_.tick();
    for (;;) {
      const std::optional<int64_t> tick = time_.awaitTick(seen, stopped);
      if (!tick) {
        result.failure =
            DownloadFailure::transfer(kReadCode, 19, libraryFailure(FailureKind::kCancelled, 19));
        return result;
      }
      seen = *tick;
      uint64_t bytes = std::min(script.bytesPerSecond * PartScheduler::kTickMs / 1000,
                                job.asked.length() - sent);
      if (script.stallAfter)
        bytes = std::min(bytes, *script.stallAfter - std::min(*script.stallAfter, sent));
      bool fails = false;
      if (script.failAfter && sent + bytes >= *script.failAfter) {
        bytes = *script.failAfter - sent;
        fails = true;
      }
      const RangeReceiver::Body body =
          bytes == 0 ? RangeReceiver::Body::kMore
                     : receiver.take(content.data() + job.asked.first + sent, bytes);
      sent += bytes;
      switch (body) {
        case RangeReceiver::Body::kMore:
          break;
        case RangeReceiver::Body::kComplete:
        case RangeReceiver::Body::kCut:
          result.done = true;
          return result;
        case RangeReceiver::Body::kOverlapDiffers:
          result.failure = DownloadFailure::httpStatus(kStatusCode, status);
          result.serverFileChanged = true;
          return result;
        case RangeReceiver::Body::kTooLong:
        case RangeReceiver::Body::kWriteFailed:
          result.failure = DownloadFailure::causeOnly(failureOf(FailureKind::kOther));
          return result;
      }
      if (fails) {
        result.failure =
            DownloadFailure::transfer(kReadCode, 18, libraryFailure(FailureKind::kShortBody, 18));
        return result;
      }
      quietMs = bytes == 0 ? quietMs + PartScheduler::kTickMs : 0;
      if (script.quietLimitMs && quietMs >= *script.quietLimitMs) {
        result.failure =
            DownloadFailure::transfer(kReadCode, 28, libraryFailure(FailureKind::kTimeout, 28));
        return result;
      }
    }
  }

  std::string content;
  Validators validators;
  std::map<std::string, ProbeResult> probes;
  std::vector<std::string> asked;
  // The parts each address was asked for, in the order asked.
  std::map<std::string, std::vector<int>> served;

 private:
  SimulatedTime& time_;
  std::map<int, std::vector<Script>> scripts_;
  std::mutex mutex_;
};

class TwoConnections final : public SegmentCountStore {
 public:
  int getThreadCount() override { return 2; }
  void setThreadCount(int) override {}
};

struct Outcome {
  bool ok = false;
  int32_t code = 0;
  int32_t detail = 0;
  FailureKind kind = FailureKind::kNone;
  std::vector<std::string> asked;
  std::map<std::string, std::vector<int>> served;
};

// One downloadFile of `content` into `target` with the transfers of `scripts`, cancelled at
// `killAtMs` (a kill: the parts and the state stay as they are), with mirrors whose probes answer
// `mirrors`. The ranges asked come sorted: transfers start in any order.
Outcome download(const std::string& target,
                 const std::string& content,
                 const Validators& validators,
                 std::map<int, std::vector<Script>> scripts,
                 bool resume,
                 std::optional<int64_t> killAtMs = std::nullopt,
                 const std::map<std::string, ProbeResult>& mirrors = {}) {
  auto time = std::make_shared<SimulatedTime>();
  auto fetcher = std::make_shared<FakeFetcher>(*time, std::move(scripts));
  fetcher->content = content;
  fetcher->validators = validators;
  fetcher->probes = mirrors;
  auto cancel = std::make_shared<Cancellation>();
  time->killAtMs = killAtMs;
  time->kill = cancel;
  StackProfile profile;
  profile.httpStatusCode = kStatusCode;
  profile.mergeCodes = {-20, -21, -22, "open", "map", "write"};
  SegmentDriver driver(fetcher, profile);
  driver.setClockForTesting(time);
  for (const auto& [url, probe] : mirrors)
    driver.mirrors.push_back(url);
  TwoConnections counts;
  Outcome run;
  run.ok = driver.downloadFile(kUrl, target, resume, counts, *cancel, run.code, run.detail);
  run.kind = driver.lastFailure().kind;
  run.asked = fetcher->asked;
  run.served = fetcher->served;
  std::sort(run.asked.begin(), run.asked.end());
  return run;
}

std::string range(const char* part, uint64_t first, uint64_t last) {
  return std::string(part) + " " + std::to_string(first) + "-" + std::to_string(last);
}

TEST(SegmentDriverTest, TransfersAtScriptedSpeeds) {
  const Validators tagged{"\"v1\"", ""};
  const uint64_t half = kSize / 2;
  const Script slow{kMiB, {}, {}, 206, {}};
  // Never a byte; its own low-speed limit ends it after 10 s.
  const Script silent{8 * kMiB, 0, {}, 206, 10000};
  // After the fast half ends at 1 s the slow one has 7 MiB left at 1 MiB/s; a connection as fast
  // as the fast one takes 8/9 of them.
  const uint64_t slowSplit = kSize - 7 * kMiB * 8 / 9;
  const struct {
    const char* name;
    std::map<int, std::vector<Script>> scripts;
    bool ok;
    int32_t code;
    int32_t detail;
    FailureKind kind;
    std::vector<std::string> asked;
  } cases[] = {
      {"uniform",
       {},
       true,
       0,
       0,
       FailureKind::kNone,
       {range("part0", 0, half - 1), range("part1", half, kSize - 1)}},
      {"one_slow",
       {{1, {slow}}},
       true,
       0,
       0,
       FailureKind::kNone,
       {range("part0", 0, half - 1), range("part1", half, kSize - 1),
        range("part2", slowSplit, kSize - 1)}},
      // 1 MiB in its first tick, then nothing: first split like a slow one (its rate still
      // counts what it brought), then, quiet for 4 s with a connection free, it hands the rest on.
      {"one_stalled",
       {{1, {Script{4 * kMiB, kMiB, {}, 206, {}}}}},
       true,
       0,
       0,
       FailureKind::kNone,
       {range("part0", 0, half - 1), range("part1", half, kSize - 1),
        range("part2", kSize - 7 * kMiB * 8 / 9, kSize - 1),
        range("part3", half + kMiB, kSize - 7 * kMiB * 8 / 9 - 1)}},
      // Fails after 5 MiB; the retry pass continues its part where it ends.
      {"one_failing_then_recovering",
       {{1, {Script{8 * kMiB, {}, 5 * kMiB, 206, {}}}}},
       true,
       0,
       0,
       FailureKind::kNone,
       {range("part0", 0, half - 1), range("part1", half, kSize - 1),
        range("part1", half + 5 * kMiB, kSize - 1)}},
      // Every connection to part 1's range stalls before its first byte: the range is handed on
      // until that happened kMaxHandoffs times, then left to the transfer's low-speed limit, in
      // the retry pass too. (A fifth connection would be fast; none is opened.)
      {"every_connection_stalls",
       {{1, {silent}}, {2, {silent}}, {3, {silent}}, {4, {silent, silent}}},
       false,
       kReadCode,
       28,
       FailureKind::kTimeout,
       {range("part0", 0, half - 1), range("part1", half, kSize - 1),
        range("part2", half, kSize - 1), range("part3", half, kSize - 1),
        range("part4", half, kSize - 1), range("part4", half, kSize - 1)}},
      {"one_refused_twice",
       {{1, {Script{8 * kMiB, {}, {}, 404, {}}, Script{8 * kMiB, {}, {}, 404, {}}}}},
       false,
       kStatusCode,
       404,
       FailureKind::kHttpStatus,
       {range("part0", 0, half - 1), range("part1", half, kSize - 1),
        range("part1", half, kSize - 1)}},
  };
  uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string target = dir.file("pkg.run");
    const std::string content = testing_support::patternBytes(kSize, seed++);
    const Outcome run = download(target, content, tagged, c.scripts, false);
    EXPECT_EQ(run.ok, c.ok);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.detail, c.detail);
    EXPECT_EQ(run.kind, c.kind);
    std::vector<std::string> expected = c.asked;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(run.asked, expected);
    if (c.ok) {
      EXPECT_TRUE(testing_support::readFile(target) == content);
      EXPECT_FALSE(std::filesystem::exists(resumeStatePath(target)));
    }
  }
}

// A run killed after a split leaves three parts and a state that names their ranges; the resume
// continues that cut exactly, and a part file the state does not name (of no known range, under
// the index the next split would take) is removed. Without validators each part first re-reads
// its last 64 KiB, and a file replaced on the server starts again from zero.
TEST(SegmentDriverTest, ResumesTheCutItWasKilledIn) {
  const uint64_t half = kSize / 2;
  const uint64_t split = kSize - 7 * kMiB * 8 / 9;
  const uint64_t overlap = 65536;
  const std::map<int, std::vector<Script>> firstRun{{1, {Script{kMiB, {}, {}, 206, {}}}}};
  const struct {
    const char* name;
    Validators validators;
    bool replaced;
    std::vector<std::string> asked;
  } cases[] = {
      // At 1.5 s part 0 is whole, part 1 holds 1.5 MiB (under 4 MiB: it starts again) and part 2
      // holds 4 MiB.
      {"validated",
       {"\"v1\"", ""},
       false,
       {range("part1", half, split - 1), range("part2", split + 4 * kMiB, kSize - 1)}},
      {"unvalidated",
       {},
       false,
       {range("part0", half - overlap, half - 1), range("part1", half, split - 1),
        range("part2", split + 4 * kMiB - overlap, kSize - 1)}},
      // The overlap of part 0 reads differently: everything starts again from zero.
      {"unvalidated_replaced",
       {},
       true,
       {range("part0", half - overlap, half - 1), range("part1", half, split - 1),
        range("part0", 0, half - 1), range("part1", half, kSize - 1)}},
      // The server's new validator no longer matches the state's.
      {"validated_replaced",
       {"\"v1\"", ""},
       true,
       {range("part0", 0, half - 1), range("part1", half, kSize - 1)}},
  };
  uint32_t seed = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string target = dir.file("pkg.run");
    const std::string content = testing_support::patternBytes(kSize, seed++);
    const Outcome killed = download(target, content, c.validators, firstRun, false, 1500);
    EXPECT_FALSE(killed.ok);
    EXPECT_EQ(killed.kind, FailureKind::kCancelled);
    ResumeState state;
    ASSERT_TRUE(readResumeState(resumeStatePath(target), state));
    EXPECT_EQ(state.parts, (std::vector<segment_plan::Segment>{
                               {0, 0, half - 1}, {1, half, split - 1}, {2, split, kSize - 1}}));
    const std::string stray = segment_plan::partPath(target, 3);
    testing_support::writeFile(stray, testing_support::patternBytes(5 * kMiB, seed++));

    const std::string now = c.replaced ? testing_support::patternBytes(kSize, seed++) : content;
    Validators served = c.validators;
    if (c.replaced && !served.none())
      served.etag = "\"v2\"";
    const Outcome resumed = download(target, now, served, {}, true);
    EXPECT_TRUE(resumed.ok) << resumed.code << " " << resumed.detail;
    std::vector<std::string> expected = c.asked;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(resumed.asked, expected);
    EXPECT_TRUE(testing_support::readFile(target) == now);
    EXPECT_FALSE(std::filesystem::exists(stray));
  }
}

// A part that stalls before its first byte hands its whole range on and is dropped: the state
// names only parts that hold bytes, so a run killed after the hand-over resumes that cut.
TEST(SegmentDriverTest, PartStalledBeforeItsFirstByteIsDropped) {
  testing_support::TempDir dir;
  const std::string target = dir.file("pkg.run");
  const std::string content = testing_support::patternBytes(kSize, 30);
  const Validators tagged{"\"v1\"", ""};
  const uint64_t half = kSize / 2;
  // Part 1 is handed on at 4 s; part 2 holds 6 MiB at the kill.
  const Outcome killed =
      download(target, content, tagged, {{1, {Script{8 * kMiB, 0, {}, 206, {}}}}}, false, 4750);
  EXPECT_EQ(killed.kind, FailureKind::kCancelled);
  ResumeState state;
  ASSERT_TRUE(readResumeState(resumeStatePath(target), state));
  EXPECT_EQ(state.parts,
            (std::vector<segment_plan::Segment>{{0, 0, half - 1}, {2, half, kSize - 1}}));
  EXPECT_FALSE(std::filesystem::exists(segment_plan::partPath(target, 1)));

  const Outcome resumed = download(target, content, tagged, {}, true);
  EXPECT_TRUE(resumed.ok) << resumed.code << " " << resumed.detail;
  EXPECT_EQ(resumed.asked, (std::vector<std::string>{range("part2", half + 6 * kMiB, kSize - 1)}));
  EXPECT_TRUE(testing_support::readFile(target) == content);
}

constexpr char kMirror[] = "http://mirror.example/pkg.run";

// A mirror takes ranges only when its probe finds the file's size and the address's strong entity
// tag, each of them; without a strong tag at the address no mirror is used at all.
TEST(SegmentDriverTest, MirrorServesOnlyWithTheSameSizeAndStrongTag) {
  const std::string date = "Tue, 01 Jul 2025 10:00:00 GMT";
  const Validators strong{"\"v1\"", date};
  const Validators weak{"W/\"v1\"", date};
  const struct {
    const char* name;
    Validators address;
    uint64_t mirrorSize;
    Validators mirror;
    bool used;
  } cases[] = {
      {"same_file", strong, kSize, strong, true},
      {"other_size", strong, kSize - 1, strong, false},
      {"other_tag", strong, kSize, {"\"v2\"", date}, false},
      {"weak_tag_at_the_mirror", strong, kSize, weak, false},
      {"weak_tag_at_both", weak, kSize, weak, false},
      {"date_only_at_both", {"", date}, kSize, {"", date}, false},
  };
  uint32_t seed = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string target = dir.file("pkg.run");
    const std::string content = testing_support::patternBytes(kSize, seed++);
    ProbeResult mirror;
    mirror.ok = true;
    mirror.size = c.mirrorSize;
    mirror.validators = c.mirror;
    const Outcome run =
        download(target, content, c.address, {}, false, std::nullopt, {{kMirror, mirror}});
    EXPECT_TRUE(run.ok) << run.code << " " << run.detail;
    EXPECT_TRUE(testing_support::readFile(target) == content);
    // Of two connections, the second goes to a mirror in use.
    EXPECT_EQ(run.served.count(kMirror) != 0, c.used);
  }
}

// Sources are measured by what their finished transfers brought. A mirror a little slower than
// the address keeps taking ranges; one several times slower gets none after its first. The cut
// of a resume sets the order: part 0 (address, 8 MiB/s) ends first, part 2 takes its connection
// on the address at 1 MiB/s, part 1 (the mirror's) ends next, and part 3 goes to the source with
// fewer transfers running, the mirror, while it takes ranges.
TEST(SegmentDriverTest, OnlyAMuchSlowerMirrorLosesItsRanges) {
  const Validators tagged{"\"v1\"", ""};
  const struct {
    const char* name;
    uint64_t mirrorBytesPerSecond;
    std::vector<int> mirrorParts;
  } cases[] = {
      // 6 MiB/s against 8: part 3, then parts split off part 2 as connections free.
      {"slightly_slower", 6 * kMiB, {1, 3, 4, 5}},
      {"much_slower", kMiB, {1}},
  };
  uint32_t seed = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string target = dir.file("pkg.run");
    const std::string content = testing_support::patternBytes(kSize, seed++);
    ASSERT_TRUE(writeResumeState(resumeStatePath(target), {kUrl,
                                                           kSize,
                                                           tagged,
                                                           {{0, 0, 2 * kMiB - 1},
                                                            {1, 2 * kMiB, 5 * kMiB - 1},
                                                            {2, 5 * kMiB, 13 * kMiB - 1},
                                                            {3, 13 * kMiB, kSize - 1}}}));
    ProbeResult mirror;
    mirror.ok = true;
    mirror.size = kSize;
    mirror.validators = tagged;
    const Outcome run = download(target, content, tagged,
                                 {{1, {Script{c.mirrorBytesPerSecond, {}, {}, 206, {}}}},
                                  {2, {Script{kMiB, {}, {}, 206, {}}}}},
                                 true, std::nullopt, {{kMirror, mirror}});
    EXPECT_TRUE(run.ok) << run.code << " " << run.detail;
    EXPECT_TRUE(testing_support::readFile(target) == content);
    EXPECT_EQ(run.served.at(kMirror), c.mirrorParts);
  }
}

}  // namespace
}  // namespace transfer
