// The Range request header, as far as a file host needs it.
#ifndef TOOLS_KV_SERVICES_BYTE_RANGE_H_
#define TOOLS_KV_SERVICES_BYTE_RANGE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "fault_rules.h"

namespace kv_services {

// One range as asked: "a-b" (both set), "a-" (first only) or "-n" (last only: the last n bytes).
struct RangeRequest {
  std::optional<uint64_t> first;
  std::optional<uint64_t> last;
};

enum class RangeHeader { kSingle, kMultiple, kInvalid };

// Parses a "bytes=..." value. kSingle fills `requested`; a header this cannot read is kInvalid,
// which a server ignores (answers the whole content).
RangeHeader parseRangeHeader(const std::string& value, RangeRequest& requested);

// The bytes `requested` selects from content of `size` bytes, clipped to the end; false when none
// (the answer is then 416).
bool resolveRange(const RangeRequest& requested, uint64_t size, ByteSpan& span);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_BYTE_RANGE_H_
