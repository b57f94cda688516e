// KVReporter: queues usage events from any thread and sends them in batches to the collection
// endpoint from one sending thread (_threadReport).
//
// A batch is one indented JSON array of event objects, posted with a time-stamped signature in
// the "timestamp" and "signature" headers; it leaves as valid UTF-8 whatever bytes the texts of
// its events held (invalid ones become U+FFFD). Nothing is retried or stored: a batch whose post
// fails is lost and only the log tells. The sender wakes when 3 or more events are queued, on
// flush(), on shutdown() and at the latest every 5 minutes.
//
// Threads: report, flush and setEmulatorVersion from any thread. init and shutdown from the
// owning thread (start-up and exit). Fillers run on the sending thread while the queue's lock is
// held: they must not call report or flush.
//
// Ownership: the reporter owns its sending thread and everything the thread touches lives in a
// shared state, so a sender still blocked in a post when shutdown's bound runs out is left to end
// on its own without touching a destroyed reporter.
#ifndef TELEMETRY_KV_REPORTER_H_
#define TELEMETRY_KV_REPORTER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "transfer/task_thread.h"

class KVReporter {
 public:
  using Allocator = rapidjson::Document::AllocatorType;
  // Adds event-specific members to an event's "properties" object. Runs on the sending thread;
  // whatever it adds must be copied into `allocator` (it outlives the filler).
  using PropertiesFiller = std::function<void(rapidjson::Value& properties, Allocator& allocator)>;

  // What tests replace; an empty member takes the product's own behaviour.
  struct Options {
    // Full address posted to; empty: settings [hosts] collection + "/collection/biz/upload".
    std::string endpoint;
    // Empty / 0: settings [telemetry] signing_salt / signing_multiplier (read by init).
    std::string signingSalt;
    long long signingMultiplier = 0;
    // Seconds since 1970-01-01 UTC (event times and the request time).
    std::function<std::int64_t()> epochSeconds;
    // A millisecond tick counter; only its value modulo 1000 is used (request time).
    std::function<std::uint64_t()> tickCount;
    // A new event id; empty text when none can be made.
    std::function<std::string()> newEventId;
    // The longest sleep between batches, in milliseconds.
    unsigned wakeIntervalMs = 300000;
  };

  static constexpr unsigned kShutdownBoundMs = 5000;
  static constexpr char kUploadPath[] = "/collection/biz/upload";

  // The process-wide reporter (constructed on first use, never started before init).
  static KVReporter& instance();

  KVReporter();
  explicit KVReporter(Options options);
  KVReporter(const KVReporter&) = delete;
  KVReporter& operator=(const KVReporter&) = delete;
  // Shuts down when still running.
  ~KVReporter();

  // Stores the ids (UTF-8) and starts the sending thread. Once; later calls do nothing.
  void init(const std::string& openid, const std::string& deviceId);
  // Queues one event (UTF-8 ASCII key); returns at once. Works before init: events wait.
  void report(const std::string& eventKey, PropertiesFiller filler = {});
  // Wakes the sender so that everything queued leaves now.
  void flush();
  // The emulator's version code ("0900051700"); empty leaves "mnq_version" out.
  void setEmulatorVersion(const std::string& version);
  // Sends what is queued in one last batch and ends the sender; returns within
  // kShutdownBoundMs even when the endpoint hangs.
  void shutdown(unsigned boundMs = kShutdownBoundMs);

  // The device id given to init (empty before), for the log upload's "mac".
  std::string deviceId() const;

 private:
  struct State;
  class SendTask;

  std::shared_ptr<State> state_;
  TaskThread thread_;
  bool started_ = false;
};

#endif  // TELEMETRY_KV_REPORTER_H_
