// Injected faults: rules that match requests and bend the answer. A rule is a small JSON object
// (see faultRuleHelp() for its fields); the first rule that matches a request and has uses left
// applies, and only that one.
#ifndef TOOLS_KV_SERVICES_FAULT_RULES_H_
#define TOOLS_KV_SERVICES_FAULT_RULES_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kv_services {

enum class RangeMatch { kAny, kPresent, kAbsent };

// How the body's length is announced.
enum class LengthMode {
  kExact,    // Content-Length of the body really sent
  kOmit,     // no Content-Length; the body ends when the connection closes
  kChunked,  // Transfer-Encoding: chunked
  kClaimed,  // Content-Length: claimed_length, whatever the body is; then the connection closes
};

enum class ContentRangeMode { kExact, kOmit, kLiteral };

// How a body that ends early ends.
enum class CutMode { kNone, kClose, kReset };

struct ByteSpan {
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
};

struct FaultRule {
  std::string name;

  // Which requests it matches.
  std::string method;       // "GET", "HEAD", ...; empty: any
  std::string path;         // exact path; empty: any
  std::string path_prefix;  // empty: any
  RangeMatch range = RangeMatch::kAny;
  uint64_t times = 0;  // uses; 0: always

  // What it does.
  int status = 0;             // answer this status with a small HTML page instead of the content
  bool ignore_range = false;  // 200 with the whole file to a range request
  std::optional<ByteSpan> serve_range;  // 206 with these bytes, whatever was asked
  ContentRangeMode content_range = ContentRangeMode::kExact;
  std::string content_range_value;  // for kLiteral
  LengthMode length = LengthMode::kExact;
  std::string claimed_length;  // for kClaimed: the header value as sent, a number or not
  CutMode cut = CutMode::kNone;
  uint64_t cut_after = 0;        // body bytes sent before the cut
  uint32_t chunk_delay_ms = 0;   // pause before every body chunk but the first
  uint64_t chunk_size = 0;       // bytes per chunk; 0: the default
  uint64_t rate = 0;             // bytes per second; 0: no cap beyond --rate
  uint64_t stall_after = 0;      // body bytes sent before the one pause of stall_ms
  uint32_t stall_ms = 0;         // 0: no pause
  bool omit_validators = false;  // answer without ETag and Last-Modified
  // Before answering, the requested file is replaced by a copy of this file of the same folder
  // (a new version: its ETag and Last-Modified change); empty: nothing replaced.
  std::string replace_with;
};

// Parses one rule; on failure returns false and says why in `error`. Unknown fields are errors,
// so a misspelt field never silently installs a rule that does nothing.
bool parseFaultRule(const std::string& json, FaultRule& rule, std::string& error);

// One line per rule field, for --help.
std::string faultRuleHelp();

// The installed rules. Thread-safe.
class FaultRules {
 public:
  // Adds a rule after the others; returns its name (given, or "rule-<n>").
  std::string add(FaultRule rule);
  void clear();
  // The first rule that matches and has uses left, with that use counted.
  std::optional<FaultRule> take(const std::string& method, const std::string& path, bool has_range);
  // The rules with their use counts, as a JSON array.
  std::string toJson() const;

 private:
  struct Entry {
    FaultRule rule;
    uint64_t used = 0;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t next_number_ = 1;
};

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_FAULT_RULES_H_
