/*
 * Records every upload to the collection route together with its signature verdict, answers it,
 * and exposes the records to tests. Each POST builds a Collected entry and adds it to the
 * process-wide CollectedLog before any fault is taken, so faulted uploads are recorded too. It
 * then answers with a fault status page, the reply override, or a success or 403 body sent through
 * setBody. GET on the control route serializes the log, optionally waiting for a count first, and
 * DELETE empties it.
 */
#include "collection_endpoint.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "body_writer.h"
#include "reply_override.h"
#include "status_page.h"

namespace kv_services {
namespace {

// Upper bound of the wait for ?min. After it expires, the log is returned with however many
// entries it has.
constexpr auto kCollectedWaitBound = std::chrono::seconds(10);

struct Collected {
  std::string body;
  std::string timestamp;
  std::string signature;
  bool signature_ok = false;
  uint64_t events = 0;
  std::string content_type;
};

// Shared by every listener's routes.
class CollectedLog {
 public:
  // notify_all wakes any toJson call waiting for the entry count to be reached.
  void add(Collected entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }
  std::string toJson(size_t wait_for) {
    std::unique_lock<std::mutex> lock(mutex_);
    // With wait_for 0 the predicate already holds, so nothing waits. The lock stays held while the
    // JSON is written, so add blocks until serialization is done.
    changed_.wait_for(lock, kCollectedWaitBound, [&] { return entries_.size() >= wait_for; });
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    auto text = [&writer](const char* key, const std::string& value) {
      writer.Key(key);
      writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    };
    writer.StartObject();
    writer.Key("bodies");
    writer.StartArray();
    for (const Collected& entry : entries_) {
      writer.StartObject();
      text("body", entry.body);
      text("timestamp", entry.timestamp);
      text("signature", entry.signature);
      writer.Key("signature_ok");
      writer.Bool(entry.signature_ok);
      writer.Key("events");
      writer.Uint64(entry.events);
      text("content_type", entry.content_type);
      writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return buffer.GetString();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Collected> entries_;
};

CollectedLog& collectedLog() {
  static CollectedLog log;
  return log;
}

// A function-local static inside an anonymous namespace, so this override is distinct from any
// same-named one in another file.
ReplyOverride& replyOverride() {
  static ReplyOverride reply;
  return reply;
}

std::string md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // If the digest fails, the empty result fails the 32-character check in signatureHolds.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1)
    return {};
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// The events in the body: the length of its top-level array, 0 for anything else.
uint64_t countEvents(const std::string& body) {
  rapidjson::Document doc;
  doc.Parse(body.c_str(), body.size());
  // A body that is not JSON, or is a JSON object, counts as 0 events, and its signature is still
  // checked with 0.
  return !doc.HasParseError() && doc.IsArray() ? doc.Size() : 0;
}

// The signature is the last 8 hex digits of MD5(salt, timestamp, events x multiplier).
bool signatureHolds(const ServiceContext& context,
                    const std::string& timestamp,
                    const std::string& signature,
                    uint64_t events) {
  // An empty or non-digit timestamp fails without hashing anything.
  if (timestamp.empty() || timestamp.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // Example: salt S, timestamp "123", 3 events and multiplier 7919 hash the text "S12323757". Hex
  // digits 24 to 31 of the result must equal the header.
  const std::string digest = md5Hex(context.signing_salt + timestamp +
                                    std::to_string(events * context.signing_multiplier));
  return digest.size() == 32 && signature == digest.substr(24);
}

}  // namespace

void addCollectionEndpoint(httplib::Server& server, ServiceContext& context) {
  server.Post("/collection/biz/upload", [&context](const httplib::Request& req,
                                                   httplib::Response& res) {
    Collected entry;
    entry.body = req.body;
    entry.timestamp = req.get_header_value("timestamp");
    entry.signature = req.get_header_value("signature");
    entry.events = countEvents(req.body);
    entry.signature_ok = signatureHolds(context, entry.timestamp, entry.signature, entry.events);
    entry.content_type = req.get_header_value("Content-Type");
    // Copied because entry is moved into the log on the next line.
    const bool signed_ok = entry.signature_ok;
    collectedLog().add(std::move(entry));

    const std::optional<FaultRule> fault = context.takeFault(req);
    if (fault && fault->status != 0) {
      sendStatusPage(req, res, fault->status);
      return;
    }
    std::optional<std::string> reply = replyOverride().get();
    // A set override also forces 200 when the signature check failed.
    res.status = signed_ok || reply ? 200 : 403;
    std::string text = reply       ? std::move(*reply)
                       : signed_ok ? "{\"code\":200,\"msg\":\"success\"}"
                                   : "{\"code\":403,\"msg\":\"bad signature\"}";
    setBody(req, res, "application/json", makeStringSource(std::move(text)),
            deliveryFor(fault, context.rate));
  });
  server.Get("/_control/collected", [](const httplib::Request& req, httplib::Response& res) {
    // A missing or non-numeric min parses to 0, which returns at once.
    const std::string min = req.get_param_value("min");
    res.status = 200;
    res.set_content(collectedLog().toJson(std::strtoull(min.c_str(), nullptr, 10)),
                    "application/json");
  });
  server.Delete("/_control/collected", [](const httplib::Request&, httplib::Response& res) {
    collectedLog().clear();
    res.status = 200;
    res.set_content("{\"ok\":true}", "application/json");
  });
  replyOverride().addControlRoutes(server, "/_control/collected/reply");
}

}  // namespace kv_services
