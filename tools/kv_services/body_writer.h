// Sends response bodies, bent the way a fault rule asks: cut short, reset, paced, slowed, or with
// a missing or wrong length. Every service sends its bodies through here, so every service gets
// the delivery faults.
#ifndef TOOLS_KV_SERVICES_BODY_WRITER_H_
#define TOOLS_KV_SERVICES_BODY_WRITER_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

#include "fault_rules.h"
#include "unique_fd.h"

namespace kv_services {

// Where a body's bytes come from. Read on the connection's thread only.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual uint64_t size() const = 0;
  // Fills up to `size` bytes from `offset` (from the start of the body); returns the count, 0 at
  // the end, -1 on error.
  virtual ssize_t read(uint64_t offset, char* buffer, size_t size) = 0;
};

std::unique_ptr<BodySource> makeStringSource(std::string text);
// `length` bytes of the open file from `offset`, read with pread (the file is never loaded).
std::unique_ptr<BodySource> makeFileSource(UniqueFd fd, uint64_t offset, uint64_t length);

// How a body goes out.
struct Delivery {
  LengthMode length = LengthMode::kExact;
  std::string claimed_length;
  CutMode cut = CutMode::kNone;
  uint64_t cut_after = 0;
  uint32_t chunk_delay_ms = 0;
  uint64_t chunk_size = 0;   // 0: the default
  uint64_t rate = 0;         // bytes per second, 0: no cap
  uint64_t stall_after = 0;  // body bytes before the one pause of stall_ms
  uint32_t stall_ms = 0;     // 0: none
};

// The delivery a rule asks for; `global_rate` (from --rate) caps what the rule does not.
Delivery deliveryFor(const std::optional<FaultRule>& rule, uint64_t global_rate);

// Sets the body and its length headers on `res`; status and other headers are the caller's. The
// bytes written are added to currentResponseNotes().bytes_sent as they go out.
void setBody(const httplib::Request& req,
             httplib::Response& res,
             const std::string& content_type,
             std::unique_ptr<BodySource> source,
             const Delivery& delivery);

// Ends paced and delayed bodies early (their connections close). Called once, at shutdown.
void stopBodies();

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_BODY_WRITER_H_
