/*
 * Turns JSON fault rules into FaultRule values and picks the rule for each request. parseFaultRule
 * looks each key up in kFields, whose parser checks the value and writes its part of a fresh rule;
 * the caller's rule is only assigned once every key has passed. The same table prints the help
 * text. FaultRules keeps installed rules in order with use counts under one mutex, and take
 * returns a copy of the first rule that matches and still has uses, counting that use.
 */
#include "fault_rules.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace kv_services {
namespace {

// A pause longer than this would only make a test wait for nothing.
constexpr uint64_t kMaxChunkDelayMs = 10000;
// The same reasoning caps one stall at 120 s; one body chunk is capped at 16 MiB.
constexpr uint64_t kMaxStallMs = 120000;
constexpr uint64_t kMaxChunkSize = 16 * 1024 * 1024;

using Json = rapidjson::Value;
using FieldParser = bool (*)(const Json& value, FaultRule& rule, std::string& error);

// The length is passed so strings with NUL bytes are copied whole.
bool readString(const Json& value, std::string& out, std::string& error) {
  if (!value.IsString()) {
    error = "expected a string";
    return false;
  }
  out.assign(value.GetString(), value.GetStringLength());
  return true;
}

// IsUint64 rejects negative and fractional numbers and strings; max is inclusive, so 10000 passes
// a max of 10000.
bool readCount(const Json& value, uint64_t max, uint64_t& out, std::string& error) {
  if (!value.IsUint64() || value.GetUint64() > max) {
    error = "expected a whole number from 0 to " + std::to_string(max);
    return false;
  }
  out = value.GetUint64();
  return true;
}

bool parseName(const Json& v, FaultRule& r, std::string& e) {
  return readString(v, r.name, e);
}

bool parseMethod(const Json& v, FaultRule& r, std::string& e) {
  std::string method;
  if (!readString(v, method, e))
    return false;
  // Case does not matter: "get" is stored as "GET", and "ANY" becomes the empty method that take
  // treats as any.
  std::transform(method.begin(), method.end(), method.begin(), ::toupper);
  static const char* const kMethods[] = {"ANY", "GET", "HEAD", "POST", "PUT", "DELETE"};
  if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods)) {
    e = "unknown method";
    return false;
  }
  r.method = method == "ANY" ? "" : method;
  return true;
}

bool parsePath(const Json& v, FaultRule& r, std::string& e) {
  return readString(v, r.path, e);
}

bool parsePathPrefix(const Json& v, FaultRule& r, std::string& e) {
  return readString(v, r.path_prefix, e);
}

bool parseRange(const Json& v, FaultRule& r, std::string& e) {
  std::string text;
  if (!readString(v, text, e))
    return false;
  // Only these three words are accepted; without the key the rule matches any request.
  if (text == "any")
    r.range = RangeMatch::kAny;
  else if (text == "present")
    r.range = RangeMatch::kPresent;
  else if (text == "absent")
    r.range = RangeMatch::kAbsent;
  else {
    e = "expected \"any\", \"present\" or \"absent\"";
    return false;
  }
  return true;
}

// Stored as 64 bits but held to the 32-bit range.
bool parseTimes(const Json& v, FaultRule& r, std::string& e) {
  return readCount(v, UINT32_MAX, r.times, e);
}

bool parseStatus(const Json& v, FaultRule& r, std::string& e) {
  // 0 stays free to mean no status, so only real statuses 200..599 are taken.
  if (!v.IsInt() || v.GetInt() < 200 || v.GetInt() > 599) {
    e = "expected a status from 200 to 599";
    return false;
  }
  r.status = v.GetInt();
  return true;
}

bool parseRefuseHead(const Json& v, FaultRule& r, std::string& e) {
  if (!v.IsBool()) {
    e = "expected true or false";
    return false;
  }
  // false leaves the rule as it is. Keys apply in object order, so a later "method" or "status"
  // overrides what refuse_head set, and an earlier one is overwritten by it.
  if (v.GetBool()) {
    r.method = "HEAD";
    r.status = 405;
  }
  return true;
}

bool parseIgnoreRange(const Json& v, FaultRule& r, std::string& e) {
  if (!v.IsBool()) {
    e = "expected true or false";
    return false;
  }
  r.ignore_range = v.GetBool();
  return true;
}

bool parseServeRange(const Json& v, FaultRule& r, std::string& e) {
  std::string text;
  if (!readString(v, text, e))
    return false;
  uint64_t first = 0;
  uint64_t last = 0;
  int used = 0;
  // %n gives the characters consumed, so trailing text fails: "10-20" passes, "10-20x" stops at 5
  // of 6 characters, and "20-10" fails on first > last.
  if (std::sscanf(text.c_str(), "%" SCNu64 "-%" SCNu64 "%n", &first, &last, &used) != 2 ||
      used != static_cast<int>(text.size()) || first > last) {
    e = "expected \"FIRST-LAST\" (inclusive byte offsets)";
    return false;
  }
  r.serve_range = ByteSpan{first, last};
  return true;
}

bool parseContentRange(const Json& v, FaultRule& r, std::string& e) {
  std::string text;
  if (!readString(v, text, e))
    return false;
  // Besides "omit", any text is sent verbatim; CR or LF is refused so the value cannot spill into
  // another header line, and an empty text is refused too.
  if (text == "omit") {
    r.content_range = ContentRangeMode::kOmit;
  } else if (text.empty() || text.find_first_of("\r\n") != std::string::npos) {
    e = "expected \"omit\" or a header value";
    return false;
  } else {
    r.content_range = ContentRangeMode::kLiteral;
    r.content_range_value = text;
  }
  return true;
}

bool parseContentLength(const Json& v, FaultRule& r, std::string& e) {
  // A JSON number is written back as decimal text, so 12 claims "12".
  if (v.IsUint64()) {
    r.length = LengthMode::kClaimed;
    r.claimed_length = std::to_string(v.GetUint64());
    return true;
  }
  std::string text;
  if (!readString(v, text, e))
    return false;
  // "omit" and "chunked" are tested before the general text case, so they are never claimed as
  // lengths.
  if (text == "omit") {
    r.length = LengthMode::kOmit;
  } else if (text == "chunked") {
    r.length = LengthMode::kChunked;
  } else if (text.empty() || text.find_first_of("\r\n") != std::string::npos) {
    e = "expected \"omit\", \"chunked\", a number or a header value";
    return false;
  } else {
    r.length = LengthMode::kClaimed;  // a length that is no clean number, e.g. "12x"
    r.claimed_length = text;
  }
  return true;
}

bool parseTruncateAfter(const Json& v, FaultRule& r, std::string& e) {
  // truncate_after and reset_after share cut_after; the later key in the object decides both the
  // mode and the count.
  r.cut = CutMode::kClose;
  return readCount(v, UINT64_MAX, r.cut_after, e);
}

bool parseResetAfter(const Json& v, FaultRule& r, std::string& e) {
  r.cut = CutMode::kReset;
  return readCount(v, UINT64_MAX, r.cut_after, e);
}

bool parseChunkDelay(const Json& v, FaultRule& r, std::string& e) {
  uint64_t ms = 0;
  if (!readCount(v, kMaxChunkDelayMs, ms, e))
    return false;
  // The bound above makes the narrowing to 32 bits lossless.
  r.chunk_delay_ms = static_cast<uint32_t>(ms);
  return true;
}

bool parseChunkSize(const Json& v, FaultRule& r, std::string& e) {
  return readCount(v, kMaxChunkSize, r.chunk_size, e);
}

bool parseRate(const Json& v, FaultRule& r, std::string& e) {
  return readCount(v, UINT64_MAX, r.rate, e);
}

bool parseStallAfter(const Json& v, FaultRule& r, std::string& e) {
  return readCount(v, UINT64_MAX, r.stall_after, e);
}

bool parseStallMs(const Json& v, FaultRule& r, std::string& e) {
  uint64_t ms = 0;
  if (!readCount(v, kMaxStallMs, ms, e))
    return false;
  r.stall_ms = static_cast<uint32_t>(ms);
  return true;
}

bool parseValidators(const Json& v, FaultRule& r, std::string& e) {
  std::string text;
  if (!readString(v, text, e))
    return false;
  if (text != "omit") {
    e = "expected \"omit\"";
    return false;
  }
  r.omit_validators = true;
  return true;
}

bool parseReplaceWith(const Json& v, FaultRule& r, std::string& e) {
  if (!readString(v, r.replace_with, e))
    return false;
  // Only a bare name: no '/', "." or "..", so the copy source names an entry of the same folder.
  if (r.replace_with.empty() || r.replace_with.find('/') != std::string::npos ||
      r.replace_with == "." || r.replace_with == "..") {
    e = "expected a file name of the same folder";
    return false;
  }
  return true;
}

// One rule key: its JSON name, the parser that fills the rule from it, and its help line.
struct Field {
  const char* name;
  FieldParser parse;
  const char* help;
};

// The order here is the help order; lookup by name is a linear scan.
const Field kFields[] = {
    {"name", parseName, "label shown in the request log (default \"rule-<n>\")"},
    {"method", parseMethod,
     "match: \"GET\", \"HEAD\", \"POST\", \"PUT\", \"DELETE\" or \"ANY\" (default)"},
    {"path", parsePath, "match: this exact path, e.g. \"/files/app.run\""},
    {"path_prefix", parsePathPrefix, "match: paths starting with this, e.g. \"/files/\""},
    {"range", parseRange, "match: \"present\", \"absent\" or \"any\" (default) Range header"},
    {"times", parseTimes, "apply to the first N matching requests; 0 or absent: always"},
    {"status", parseStatus, "answer this status (200..599) with a small HTML page"},
    {"refuse_head", parseRefuseHead, "true: answer HEAD with 405 (sets method HEAD, status 405)"},
    {"ignore_range", parseIgnoreRange, "true: answer a range request 200 with the whole file"},
    {"serve_range", parseServeRange,
     "\"A-B\": answer 206 with bytes A..B (true Content-Range), whatever was asked"},
    {"content_range", parseContentRange,
     "\"omit\": no Content-Range; any other text: sent as the Content-Range value"},
    {"content_length", parseContentLength,
     "\"omit\": close-delimited body; \"chunked\"; a number or any other text: the claimed "
     "length, sent as written, then close"},
    {"truncate_after", parseTruncateAfter,
     "send N body bytes (the headers still promise all), then close the connection"},
    {"reset_after", parseResetAfter, "send N body bytes, then reset the connection (TCP RST)"},
    {"chunk_delay_ms", parseChunkDelay, "pause this long between body chunks (max 10000)"},
    {"chunk_size", parseChunkSize, "body chunk size in bytes (default 256 KiB, less when capped)"},
    {"rate", parseRate, "cap this answer at N bytes per second"},
    {"stall_after", parseStallAfter, "with stall_ms: the body bytes sent before the pause"},
    {"stall_ms", parseStallMs, "pause the body once this long (max 120000), then go on"},
    {"validators", parseValidators, "\"omit\": answer without ETag and Last-Modified"},
    {"replace_with", parseReplaceWith,
     "\"NAME\": first replace the requested file by a copy of NAME of its folder (new version)"},
};

}  // namespace

bool parseFaultRule(const std::string& json, FaultRule& rule, std::string& error) {
  rapidjson::Document doc;
  doc.Parse(json.c_str(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    error = "a fault rule is a JSON object";
    return false;
  }
  // Keys fill a fresh rule, so a failure on any key leaves `rule` untouched; the first bad key
  // stops the parse.
  FaultRule parsed;
  for (const auto& member : doc.GetObject()) {
    const std::string key(member.name.GetString(), member.name.GetStringLength());
    const Field* field = std::find_if(std::begin(kFields), std::end(kFields),
                                      [&](const Field& f) { return key == f.name; });
    if (field == std::end(kFields)) {
      error = "unknown field \"" + key + "\"";
      return false;
    }
    std::string why;
    // Each parser writes `why` only on failure; the key is prefixed so the message points at it.
    if (!field->parse(member.value, parsed, why)) {
      error = "field \"" + key + "\": " + why;
      return false;
    }
  }
  rule = std::move(parsed);
  return true;
}

std::string faultRuleHelp() {
  std::string text;
  for (const Field& field : kFields) {
    char line[256];
    // Names are padded to 16 columns; a line longer than the buffer is cut.
    std::snprintf(line, sizeof(line), "  %-16s %s\n", field.name, field.help);
    text += line;
  }
  return text;
}

std::string FaultRules::add(FaultRule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The counter advances for named rules too and is not reset by clear: a named rule then an
  // unnamed one gives "rule-2".
  const uint64_t number = next_number_++;
  if (rule.name.empty())
    rule.name = "rule-" + std::to_string(number);
  std::string name = rule.name;
  // Names are not checked for duplicates; the use count starts at 0.
  entries_.push_back(Entry{std::move(rule), 0});
  return name;
}

// Drops all rules and their counts but keeps next_number_.
void FaultRules::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

std::optional<FaultRule> FaultRules::take(const std::string& method,
                                          const std::string& path,
                                          bool has_range) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    const FaultRule& r = entry.rule;
    // times 0 never runs out; with times 2 the third matching request passes on to later rules.
    if (r.times != 0 && entry.used >= r.times)
      continue;
    if (!r.method.empty() && r.method != method)
      continue;
    if (!r.path.empty() && r.path != path)
      continue;
    // Prefix "/files/" matches "/files/app.run" but not "/files".
    if (!r.path_prefix.empty() && path.compare(0, r.path_prefix.size(), r.path_prefix) != 0)
      continue;
    if ((r.range == RangeMatch::kPresent && !has_range) ||
        (r.range == RangeMatch::kAbsent && has_range))
      continue;
    // Only the returned rule's use is counted; rules tested before it are not.
    ++entry.used;
    // A copy is returned so the caller can keep it after the lock is released.
    return r;
  }
  return std::nullopt;
}

// Lists name, times and used for each rule, in the order take tries them.
std::string FaultRules::toJson() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  std::lock_guard<std::mutex> lock(mutex_);
  writer.StartArray();
  for (const Entry& entry : entries_) {
    writer.StartObject();
    writer.Key("name");
    writer.String(entry.rule.name.c_str());
    writer.Key("times");
    writer.Uint64(entry.rule.times);
    writer.Key("used");
    writer.Uint64(entry.used);
    writer.EndObject();
  }
  writer.EndArray();
  return buffer.GetString();
}

}  // namespace kv_services
