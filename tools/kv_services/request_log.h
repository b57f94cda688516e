// What kv-services received and answered, for tests to assert on.
#ifndef TOOLS_KV_SERVICES_REQUEST_LOG_H_
#define TOOLS_KV_SERVICES_REQUEST_LOG_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kv_services {

struct RequestRecord {
  std::string time;    // UTC, ISO 8601 with milliseconds
  std::string server;  // "http", "https" or "untrusted_https"
  std::string method;
  std::string path;
  std::string range;  // the Range header as received; empty when absent
  std::string user_agent;
  std::string referer;
  int status = 0;
  uint64_t bytes_sent = 0;  // body bytes written to the connection
  std::string rule;         // name of the fault rule applied; empty when none
};

// Thread-safe. Keeps at most a bound of records so that a long benchmark cannot exhaust memory;
// the ones past the bound are only counted.
//
// A client sees the end of an answer (its last byte, a reset) before the server thread gets to
// log it, so a reader that asks for the log right after its own request finished must wait for
// that record: requests are numbered when they begin, and waitForEarlier() waits for them.
class RequestLog {
 public:
  // Marks a request as being answered; returns its number (never 0).
  uint64_t begin();
  // Adds the record of request `number`, which ends it; 0 for a request that never began (one
  // the HTTP library answered by itself).
  void finish(uint64_t number, RequestRecord record);
  // Waits, up to `bound`, until every request begun before this call is finished.
  void waitForEarlier(std::chrono::milliseconds bound);
  void clear();
  // {"requests":[{...}, ...], "dropped":N}, in the order the requests began.
  std::string toJson() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<std::pair<uint64_t, RequestRecord>> records_;  // by request number
  uint64_t dropped_ = 0;
  uint64_t next_number_ = 1;
  std::set<uint64_t> open_;
};

// What a handler and its body writer note about the answer on the connection's thread; the server's
// logger turns it into a RequestRecord once the answer has gone out, then clears it.
struct ResponseNotes {
  uint64_t number = 0;  // from RequestLog::begin(); 0 when not begun
  std::string time;     // when it began
  std::string rule;
  uint64_t bytes_sent = 0;
};
ResponseNotes& currentResponseNotes();

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_REQUEST_LOG_H_
