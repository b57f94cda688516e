/*
 * Numbers each request as it begins, records it as it ends, and keeps the records sorted by number
 * even though answers finish out of order. All state sits behind one mutex. The `open_` set holds
 * the numbers begun but not yet finished, and a condition variable wakes waitForEarlier() whenever
 * one of them finishes. toJson() and clear() serve the control API's reads and resets.
 */
#include "request_log.h"

#include <iterator>
#include <utility>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace kv_services {
namespace {

// Past this many records, finish() only counts into `dropped_`.
constexpr size_t kMaxRecords = 100000;

}  // namespace

uint64_t RequestLog::begin() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbering starts at 1, so 0 stays free to mean "never began".
  const uint64_t number = next_number_++;
  open_.insert(number);
  return number;
}

void RequestLog::finish(uint64_t number, RequestRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The open entry is removed before the bound check, so a dropped record still ends its request
  // and cannot leave a waiter stuck.
  if (open_.erase(number) > 0)
    finished_.notify_all();
  if (records_.size() >= kMaxRecords) {
    ++dropped_;
    return;
  }
  // A request the library answered by itself gets a fresh number here, so it sorts after every
  // request begun so far.
  if (number == 0)
    number = next_number_++;
  // Answers end out of order; the log keeps the order in which the requests came.
  auto at = records_.end();
  // Scans back from the end, which is usually short because finishes come roughly in order. With
  // records 1, 2, 4, finishing 3 steps back past 4 and inserts before it.
  while (at != records_.begin() && std::prev(at)->first > number)
    --at;
  records_.emplace(at, number, std::move(record));
}

void RequestLog::waitForEarlier(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  // `last` is the highest number issued so far. Requests begun after this call have larger numbers
  // and do not delay the wait.
  const uint64_t last = next_number_ - 1;
  finished_.wait_for(lock, bound, [&] { return open_.empty() || *open_.begin() > last; });
}

// Open requests and the numbering are left alone, so requests in flight still finish normally
// after a clear.
void RequestLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
  dropped_ = 0;
}

std::string RequestLog::toJson() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  auto field = [&writer](const char* key, const std::string& value) {
    writer.Key(key);
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  };
  std::lock_guard<std::mutex> lock(mutex_);
  writer.StartObject();
  writer.Key("requests");
  writer.StartArray();
  for (const auto& [number, r] : records_) {
    writer.StartObject();
    field("time", r.time);
    field("server", r.server);
    field("method", r.method);
    field("path", r.path);
    field("range", r.range);
    field("user_agent", r.user_agent);
    field("referer", r.referer);
    writer.Key("status");
    writer.Int(r.status);
    writer.Key("bytes_sent");
    writer.Uint64(r.bytes_sent);
    field("rule", r.rule);
    writer.EndObject();
  }
  writer.EndArray();
  writer.Key("dropped");
  writer.Uint64(dropped_);
  writer.EndObject();
  return buffer.GetString();
}

ResponseNotes& currentResponseNotes() {
  // One per thread; a connection's thread carries its notes from the pre-routing handler to the
  // logger.
  thread_local ResponseNotes notes;
  return notes;
}

}  // namespace kv_services
