#include "telemetry/kv_reporter.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "log/log.h"
#include "system/settings.h"
#include "system/usystem.h"
#include "telemetry/text_codec.h"
#include "transfer/curl_downloader.h"

namespace {

constexpr std::size_t kWakeQueueLength = 3;
constexpr std::size_t kLongestEmptyBody = 5;
constexpr char kDownloaderVersion[] = "26.06.22";

std::int64_t systemEpochSeconds() {
  return static_cast<std::int64_t>(::time(nullptr));
}

std::uint64_t systemTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

rapidjson::Value jsonText(const std::string& text, KVReporter::Allocator& allocator) {
  return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

}  // namespace

struct KVReporter::State {
  struct ReportEntry {
    std::string eventKey;
    std::int64_t timestampMs = 0;
    PropertiesFiller filler;
  };

  Options options;

  // Guards the queue and the texts the sender copies into every event.
  std::mutex lock;
  std::list<ReportEntry> queue;
  std::string openid;
  std::string deviceId;
  std::string emulatorVersion;

  // The wake event: auto-reset, so one signal wakes one cycle however often it was given.
  std::mutex wakeLock;
  std::condition_variable wakeChanged;
  bool wakeSignalled = false;

  std::atomic<bool> stopping{false};
  // The sender's HTTP helper, kept here so the task's abort hook can end a post that hangs.
  KVCurlDownloader sender;

  void signalWake() {
    {
      std::lock_guard<std::mutex> guard(wakeLock);
      wakeSignalled = true;
    }
    wakeChanged.notify_all();
  }

  void waitWake() {
    std::unique_lock<std::mutex> guard(wakeLock);
    wakeChanged.wait_for(guard, std::chrono::milliseconds(options.wakeIntervalMs),
                         [this] { return wakeSignalled; });
    wakeSignalled = false;
  }

  bool queueEmpty() {
    std::lock_guard<std::mutex> guard(lock);
    return queue.empty();
  }

  // Moves the queue into `events` as event objects; returns how many there were.
  std::size_t takeQueue(rapidjson::Document& events);
  void threadReport();
};

std::size_t KVReporter::State::takeQueue(rapidjson::Document& events) {
  Allocator& allocator = events.GetAllocator();
  std::lock_guard<std::mutex> guard(lock);
  const std::size_t count = queue.size();
  for (ReportEntry& entry : queue) {
    rapidjson::Value properties(rapidjson::kObjectType);
    if (!emulatorVersion.empty())
      properties.AddMember("mnq_version", jsonText(emulatorVersion, allocator), allocator);
    properties.AddMember("downloader_version", kDownloaderVersion, allocator);
    properties.AddMember("mnq_mac", jsonText(deviceId, allocator), allocator);
    properties.AddMember("device_id", jsonText(deviceId, allocator), allocator);
    properties.AddMember("openid", jsonText(openid, allocator), allocator);
    if (entry.filler)
      entry.filler(properties, allocator);

    rapidjson::Value event(rapidjson::kObjectType);
    event.AddMember("appId", 1, allocator);
    event.AddMember("eventId", jsonText(options.newEventId(), allocator), allocator);
    event.AddMember("eventKey", jsonText(entry.eventKey, allocator), allocator);
    event.AddMember("timestamp", static_cast<int64_t>(entry.timestampMs), allocator);
    event.AddMember("properties", properties, allocator);
    events.PushBack(event, allocator);
  }
  queue.clear();
  return count;
}

void KVReporter::State::threadReport() {
  while (true) {
    // Once shutdown began the sender no longer waits: it sends what is queued, cycle after
    // cycle, so the events of a run's last moments (install result, emulator start) still leave.
    // The shutdown bound and the abort hook end this when the endpoint does not answer.
    if (!stopping) {
      KV_LOG_AS("KVReporter::_threadReport", "waitfor event");
      waitWake();
      KV_LOG_AS("KVReporter::_threadReport", "event comming");
    } else if (queueEmpty()) {
      return;
    }

    rapidjson::Document events(rapidjson::kArrayType);
    const std::size_t count = takeQueue(events);
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    events.Accept(writer);
    // Fillers copy texts from anywhere (the program's file name among them), and one invalid
    // byte makes a strict endpoint drop the whole batch.
    const std::string body =
        text_codec::validUtf8(std::string_view(buffer.GetString(), buffer.GetSize()));

    if (body.size() <= kLongestEmptyBody) {
      KV_LOG_AS("KVReporter::_threadReport", "no body");
    } else {
      const std::uint64_t requestMs =
          static_cast<std::uint64_t>(options.epochSeconds()) * 1000u + options.tickCount() % 1000u;
      const std::string timestamp = std::to_string(requestMs);
      const std::string digest = text_codec::md5Hex(
          options.signingSalt + timestamp +
          std::to_string(static_cast<long long>(count) * options.signingMultiplier));
      if (digest.size() < 16) {
        KV_LOG_AS("KVReporter::_threadReport", "md5 calc error!!");
      } else {
        const std::vector<std::string> headers = {"timestamp: " + timestamp,
                                                  "signature: " + digest.substr(digest.size() - 8)};
        KV_LOG_AS("KVReporter::_threadReport", "%s", body.c_str());
        KV_LOG_AS("KVReporter::_threadReport", "post report quest");
        std::string reply;
        sender.postRequestUtf8(body, reply, options.endpoint, headers);
        KV_LOG_AS("KVReporter::_threadReport", "report ret:%s", reply.c_str());
      }
    }
  }
}

// Keeps the shared state alive for as long as the sending thread may run.
class KVReporter::SendTask : public Runable {
 public:
  explicit SendTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void run() override { state_->threadReport(); }
  // Shutdown gave up waiting: end a post that hangs so the thread finishes soon after.
  void abort() override { state_->sender.abort(); }

 private:
  std::shared_ptr<State> state_;
};

KVReporter& KVReporter::instance() {
  static KVReporter reporter;
  return reporter;
}

KVReporter::KVReporter() : KVReporter(Options{}) {}

KVReporter::KVReporter(Options options) : state_(std::make_shared<State>()) {
  // Fixed before any report can read them; init only adds what the sender alone reads.
  state_->options = std::move(options);
  Options& fixed = state_->options;
  if (!fixed.epochSeconds)
    fixed.epochSeconds = systemEpochSeconds;
  if (!fixed.tickCount)
    fixed.tickCount = systemTickCount;
  if (!fixed.newEventId)
    fixed.newEventId = utility::usystem::newGuidText;
}

KVReporter::~KVReporter() {
  shutdown();
}

void KVReporter::init(const std::string& openid, const std::string& deviceId) {
  if (started_)
    return;
  started_ = true;
  Options& options = state_->options;
  const utility::Settings& settings = utility::Settings::instance();
  if (options.endpoint.empty())
    options.endpoint = settings.getString("hosts", "collection") + kUploadPath;
  if (options.signingSalt.empty())
    options.signingSalt = settings.getString("telemetry", "signing_salt");
  if (options.signingMultiplier <= 0)
    options.signingMultiplier = settings.getInt("telemetry", "signing_multiplier");
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->openid = openid;
    state_->deviceId = deviceId;
  }
  thread_.start(std::make_unique<SendTask>(state_));
}

void KVReporter::report(const std::string& eventKey, PropertiesFiller filler) {
  State::ReportEntry entry{eventKey, state_->options.epochSeconds() * 1000, std::move(filler)};
  std::size_t queued = 0;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->queue.push_back(std::move(entry));
    queued = state_->queue.size();
  }
  if (queued >= kWakeQueueLength)
    state_->signalWake();
}

void KVReporter::flush() {
  state_->signalWake();
}

void KVReporter::setEmulatorVersion(const std::string& version) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->emulatorVersion = version;
}

void KVReporter::shutdown(unsigned boundMs) {
  if (!started_ || state_->stopping.exchange(true))
    return;
  state_->signalWake();
  thread_.requestStop();
  if (!thread_.stop(boundMs))
    KV_LOG("report thread still busy after %u ms, left to end on its own", boundMs);
}

std::string KVReporter::deviceId() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->deviceId;
}
