/*
 * Parses a Range header value into at most one range and clips it to a content size.
 * parseRangeHeader trims the value, checks for a case-insensitive "bytes=" prefix, splits the rest
 * at commas and passes each non-empty piece to parseSpec, which reads each side of the dash with
 * readNumber. resolveRange then turns the single range it returns into a ByteSpan of inclusive
 * offsets.
 */
#include "byte_range.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace kv_services {
namespace {

std::string trim(const std::string& s) {
  const size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos)
    return {};
  const size_t end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

// Digits only, no sign, no overflow.
bool readNumber(const std::string& s, uint64_t& value) {
  // At most 19 digits keeps stoull in range: the largest such number, 9999999999999999999, is
  // below 2^64 (about 1.8e19), so it cannot throw.
  if (s.empty() || s.size() > 19 ||
      !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  value = std::stoull(s);
  return true;
}

bool parseSpec(const std::string& text, RangeRequest& requested) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos)
    return false;
  const std::string first = text.substr(0, dash);
  const std::string last = text.substr(dash + 1);
  uint64_t value = 0;
  requested = RangeRequest{};
  if (!first.empty()) {
    if (!readNumber(first, value))
      return false;
    requested.first = value;
  }
  if (!last.empty()) {
    if (!readNumber(last, value))
      return false;
    requested.last = value;
  }
  // "-" alone sets neither side, and "5-3" has first above last; both are rejected.
  if (!requested.first && !requested.last)
    return false;
  return !(requested.first && requested.last && *requested.first > *requested.last);
}

}  // namespace

RangeHeader parseRangeHeader(const std::string& value, RangeRequest& requested) {
  const std::string text = trim(value);
  if (text.size() < 6 || strncasecmp(text.c_str(), "bytes=", 6) != 0)
    return RangeHeader::kInvalid;
  std::vector<RangeRequest> wantedRanges;
  size_t start = 6;
  // Empty pieces are skipped, so "bytes=0-9,," counts as one range. Once start passes the end, the
  // loop stops after the last piece.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos)
      comma = text.size();
    const std::string piece = trim(text.substr(start, comma - start));
    if (!piece.empty()) {
      RangeRequest parsed;
      if (!parseSpec(piece, parsed))
        return RangeHeader::kInvalid;
      wantedRanges.push_back(parsed);
    }
    start = comma + 1;
  }
  if (wantedRanges.empty())
    return RangeHeader::kInvalid;
  if (wantedRanges.size() > 1)
    return RangeHeader::kMultiple;
  requested = wantedRanges.front();
  return RangeHeader::kSingle;
}

bool resolveRange(const RangeRequest& requested, uint64_t size, ByteSpan& span) {
  if (size == 0)
    return false;
  if (!requested.first) {  // suffix: the last n bytes
    if (!requested.last || *requested.last == 0)
      return false;
    // A suffix longer than the content takes all of it: "-500" on 300 bytes gives 0-299. "-0" was
    // already refused above.
    span.first = size - std::min(*requested.last, size);
    span.last = size - 1;
    return true;
  }
  if (*requested.first >= size)
    return false;
  span.first = *requested.first;
  // An open or oversized end is clipped to the last byte: "0-999" on 100 bytes gives 0-99, and
  // "100-" on 50 bytes was refused just above.
  span.last = requested.last ? std::min(*requested.last, size - 1) : size - 1;
  return true;
}

}  // namespace kv_services
