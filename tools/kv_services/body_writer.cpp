#include "body_writer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "connection_reset.h"
#include "request_log.h"

namespace kv_services {
namespace {

using Clock = std::chrono::steady_clock;

// Large enough that 1 GiB moves at memory speed on loopback, small enough per connection.
constexpr uint64_t kDefaultChunk = 256 * 1024;
constexpr uint64_t kMaxPacedChunk = 64 * 1024;
constexpr auto kPauseSlice = std::chrono::milliseconds(50);

std::atomic<bool> g_stopping{false};

class StringSource : public BodySource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  uint64_t size() const override { return text_.size(); }
  ssize_t read(uint64_t offset, char* buffer, size_t size) override {
    if (offset >= text_.size())
      return 0;
    const size_t n = std::min<uint64_t>(size, text_.size() - offset);
    std::memcpy(buffer, text_.data() + offset, n);
    return static_cast<ssize_t>(n);
  }

 private:
  std::string text_;
};

class FileSource : public BodySource {
 public:
  FileSource(UniqueFd fd, uint64_t offset, uint64_t length)
      : fd_(std::move(fd)), offset_(offset), length_(length) {}
  uint64_t size() const override { return length_; }
  ssize_t read(uint64_t offset, char* buffer, size_t size) override {
    if (offset >= length_)
      return 0;
    const size_t n = std::min<uint64_t>(size, length_ - offset);
    return pread(fd_.get(), buffer, n, static_cast<off_t>(offset_ + offset));
  }

 private:
  UniqueFd fd_;
  uint64_t offset_;
  uint64_t length_;
};

// Sleeps until `until` in slices, so shutdown is never held up for long. False when stopping.
bool pauseUntil(Clock::time_point until) {
  while (!g_stopping.load()) {
    const auto now = Clock::now();
    if (now >= until)
      return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kPauseSlice));
  }
  return false;
}

// One body on its way out; shared by the provider copies the library makes.
struct BodyState {
  std::unique_ptr<BodySource> source;
  Delivery delivery;
  ConnectionId connection;
  std::vector<char> buffer;
  uint64_t sent = 0;
  bool started = false;
  bool stalled = false;
  Clock::time_point start;

  // Writes the next chunk. Returns false to make the library drop the connection, which is how
  // every body that must not end cleanly ends.
  bool next(httplib::DataSink& sink) {
    uint64_t limit = source->size();
    if (delivery.cut != CutMode::kNone)
      limit = std::min(limit, delivery.cut_after);
    if (sent >= limit)
      return finish(sink);
    if (!started) {
      started = true;
      start = Clock::now();
    } else if (delivery.chunk_delay_ms > 0 &&
               !pauseUntil(Clock::now() + std::chrono::milliseconds(delivery.chunk_delay_ms))) {
      return false;
    }
    if (delivery.stall_ms > 0 && !stalled && sent >= delivery.stall_after) {
      stalled = true;
      const auto pause = std::chrono::milliseconds(delivery.stall_ms);
      if (!pauseUntil(Clock::now() + pause))
        return false;
      // The pace goes on from where it stood, without a burst to catch up.
      start += pause;
    }
    uint64_t until = limit;
    if (delivery.stall_ms > 0 && !stalled)
      until = std::min(until, delivery.stall_after);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), until - sent));
    const ssize_t got = source->read(sent, buffer.data(), want);
    if (got <= 0)
      return false;
    if (delivery.rate > 0) {
      // Pace against the start, not chunk by chunk, so rounding never adds up.
      const auto due = start + std::chrono::nanoseconds(static_cast<int64_t>(
                                   (sent + got) * 1e9 / static_cast<double>(delivery.rate)));
      if (!pauseUntil(due))
        return false;
    }
    if (!sink.write(buffer.data(), static_cast<size_t>(got)))
      return false;
    sent += static_cast<uint64_t>(got);
    currentResponseNotes().bytes_sent += static_cast<uint64_t>(got);
    return true;
  }

  bool finish(httplib::DataSink& sink) {
    switch (delivery.cut) {
      case CutMode::kReset:
        resetConnection(connection);
        return false;
      case CutMode::kClose:
        return false;
      case CutMode::kNone:
        break;
    }
    // A body without a trustworthy length ends where the connection ends.
    if (delivery.length == LengthMode::kOmit || delivery.length == LengthMode::kClaimed)
      return false;
    sink.done();
    return true;
  }
};

uint64_t chunkSizeFor(const Delivery& d) {
  if (d.chunk_size > 0)
    return d.chunk_size;
  if (d.rate > 0)
    return std::clamp<uint64_t>(d.rate / 20, 1, kMaxPacedChunk);
  return kDefaultChunk;
}

}  // namespace

std::unique_ptr<BodySource> makeStringSource(std::string text) {
  return std::make_unique<StringSource>(std::move(text));
}

std::unique_ptr<BodySource> makeFileSource(UniqueFd fd, uint64_t offset, uint64_t length) {
  return std::make_unique<FileSource>(std::move(fd), offset, length);
}

Delivery deliveryFor(const std::optional<FaultRule>& rule, uint64_t global_rate) {
  Delivery d;
  d.rate = global_rate;
  if (!rule)
    return d;
  d.length = rule->length;
  d.claimed_length = rule->claimed_length;
  d.cut = rule->cut;
  d.cut_after = rule->cut_after;
  d.chunk_delay_ms = rule->chunk_delay_ms;
  d.chunk_size = rule->chunk_size;
  d.stall_after = rule->stall_after;
  d.stall_ms = rule->stall_ms;
  if (rule->rate > 0)
    d.rate = global_rate > 0 ? std::min(global_rate, rule->rate) : rule->rate;
  return d;
}

void setBody(const httplib::Request& req,
             httplib::Response& res,
             const std::string& content_type,
             std::unique_ptr<BodySource> source,
             const Delivery& delivery) {
  auto state = std::make_shared<BodyState>();
  state->delivery = delivery;
  state->connection = ConnectionId{req.remote_addr, req.remote_port, req.local_port};
  state->buffer.resize(static_cast<size_t>(chunkSizeFor(delivery)));
  const uint64_t size = source->size();
  state->source = std::move(source);

  // The library's own length and range handling is bypassed on purpose (a provider without
  // length): it would re-slice bodies for range requests and add its own Content-Range, and
  // the point of this server is to say exactly what a fault asks for.
  switch (delivery.length) {
    case LengthMode::kExact:
      res.set_header("Content-Length", std::to_string(size));
      break;
    case LengthMode::kClaimed:
      res.set_header("Content-Length", delivery.claimed_length);
      break;
    case LengthMode::kOmit:
      res.set_header("Connection", "close");
      break;
    case LengthMode::kChunked:
      res.set_chunked_content_provider(
          content_type, [state](size_t, httplib::DataSink& sink) { return state->next(sink); });
      return;
  }
  res.set_content_provider(content_type,
                           [state](size_t, httplib::DataSink& sink) { return state->next(sink); });
}

void stopBodies() {
  g_stopping.store(true);
}

}  // namespace kv_services
