/*
 * Keeps uploaded log archives in memory for tests and exposes them over HTTP. reserve() issues a
 * counter-based object name with a random token; the PUT route passes name and token to store(),
 * which accepts only a matching, not yet used token. The control routes read back the recorded
 * address requests and stored objects, or wipe them with clear(). One mutex guards all state, and
 * every listener shares the single store returned by uploadStore().
 */
#include "upload_storage.h"

#include <random>
#include <utility>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "body_writer.h"
#include "status_page.h"

namespace kv_services {
namespace {

// Builds 16 lowercase hex digits, each taken from a random_device value modulo 16.
std::string randomToken() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string token;
  for (int i = 0; i < 16; ++i)
    token += kHex[device() % 16];
  return token;
}

void writeString(rapidjson::Writer<rapidjson::StringBuffer>& writer, const std::string& text) {
  writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

void UploadStore::recordAddressRequest(std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  addressRequests_.push_back(std::move(body));
}

UploadStore::Reservation UploadStore::reserve() {
  // The name starts empty and is filled under the lock; the token is drawn before the lock is
  // taken.
  Reservation reservation{{}, randomToken()};
  std::lock_guard<std::mutex> lock(mutex_);
  // The counter gives each reservation a distinct name, e.g. "mnq/error-log/1.zip", then
  // "mnq/error-log/2.zip". clear() does not reset next_, so names after a clear never repeat
  // earlier ones.
  reservation.objectName = "mnq/error-log/" + std::to_string(next_++) + ".zip";
  tokens_[reservation.objectName] = reservation.token;
  return reservation;
}

bool UploadStore::store(const std::string& objectName,
                        const std::string& token,
                        std::string bytes,
                        std::string contentType) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tokens_.find(objectName);
  // Refuses names that were never reserved, tokens already used, an empty token (what the route
  // passes when the query has none) and any mismatch.
  if (it == tokens_.end() || token.empty() || it->second != token)
    return false;
  // The token is removed before the bytes are kept, so a second PUT with the same token finds no
  // reservation and gets false.
  tokens_.erase(it);
  objects_[objectName] = Stored{std::move(bytes), std::move(contentType)};
  return true;
}

std::optional<std::string> UploadStore::object(const std::string& objectName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = objects_.find(objectName);
  if (it == objects_.end())
    return std::nullopt;
  return it->second.bytes;
}

std::string UploadStore::toJson() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  std::lock_guard<std::mutex> lock(mutex_);
  writer.StartObject();
  writer.Key("address_requests");
  writer.StartArray();
  for (const std::string& body : addressRequests_)
    writeString(writer, body);
  writer.EndArray();
  writer.Key("objects");
  writer.StartArray();
  // objects_ is a std::map, so objects come out in text order of their names:
  // "mnq/error-log/10.zip" before "mnq/error-log/2.zip".
  for (const auto& [name, stored] : objects_) {
    writer.StartObject();
    writer.Key("objectName");
    writeString(writer, name);
    writer.Key("bytes");
    // Only the size of the stored body is reported; its contents come from
    // /_control/uploads/object.
    writer.Uint64(stored.bytes.size());
    writer.Key("content_type");
    writeString(writer, stored.contentType);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return buffer.GetString();
}

void UploadStore::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  addressRequests_.clear();
  tokens_.clear();
  objects_.clear();
}

// A function-local static, built on first use; each listener's routes reach the same store through
// it.
UploadStore& uploadStore() {
  static UploadStore store;
  return store;
}

void addUploadStorage(httplib::Server& server, ServiceContext& context) {
  // The capture group takes everything after "/oss/" as the object name. The context is captured
  // by reference, so it must outlive the server.
  server.Put(R"(/oss/(.+))", [&context](const httplib::Request& req, httplib::Response& res) {
    const std::optional<FaultRule> fault = context.takeFault(req);
    // A fault with a status ends the request before store(), so the reservation's token stays
    // usable for a retry.
    if (fault && fault->status != 0) {
      sendStatusPage(req, res, fault->status);
      return;
    }
    if (!uploadStore().store(req.matches[1], req.get_param_value("token"), req.body,
                             req.get_header_value("Content-Type"))) {
      sendStatusPage(req, res, 403);
      return;
    }
    res.status = 200;
    // A fault without a status still shapes how the empty success body is delivered.
    setBody(req, res, "text/plain", makeStringSource({}), deliveryFor(fault, context.rate));
  });
  server.Get("/_control/uploads", [](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content(uploadStore().toJson(), "application/json");
  });
  server.Get("/_control/uploads/object", [](const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::string> bytes = uploadStore().object(req.get_param_value("name"));
    if (!bytes) {
      res.status = 404;
      res.set_content("{\"ok\":false}", "application/json");
      return;
    }
    res.status = 200;
    res.set_content(*bytes, "application/octet-stream");
  });
  server.Delete("/_control/uploads", [](const httplib::Request&, httplib::Response& res) {
    uploadStore().clear();
    res.status = 200;
    res.set_content("{\"ok\":true}", "application/json");
  });
}

}  // namespace kv_services
