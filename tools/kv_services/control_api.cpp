/*
 * Registers the /_control/ routes for fault rules and the request log on one server. Every handler
 * acts on the shared ServiceContext captured by reference, so the context must outlive the server.
 * Each route answers JSON through sendJson, and the short answers come from answerJson.
 */
#include "control_api.h"

#include <chrono>
#include <string>
#include <utility>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace kv_services {
namespace {

using httplib::Request;
using httplib::Response;

// Long enough for an answer that has just ended to be logged; a download still running when the
// log is asked for only delays the answer this long.
constexpr auto kLogWaitBound = std::chrono::seconds(2);

void sendJson(Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_content(json, "application/json");
}

// {"ok":<ok>} plus one string field when `key` is given.
std::string answerJson(bool ok, const char* key = nullptr, const std::string& value = {}) {
  // Example: answerJson(false, "error", "x") yields {"ok":false,"error":"x"}, with the writer
  // escaping the value.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("ok");
  writer.Bool(ok);
  if (key) {
    writer.Key(key);
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  }
  writer.EndObject();
  return buffer.GetString();
}

}  // namespace

void addControlApi(httplib::Server& server, ServiceContext& context) {
  server.Post("/_control/faults", [&context](const Request& req, Response& res) {
    FaultRule rule;
    std::string error;
    // A rule that fails to parse is not added, and the 400 body carries the parser's message.
    if (!parseFaultRule(req.body, rule, error)) {
      sendJson(res, 400, answerJson(false, "error", error));
      return;
    }
    // The reply names the rule by whatever the context's fault list returned when adding it.
    sendJson(res, 200, answerJson(true, "name", context.faults.add(std::move(rule))));
  });
  server.Get("/_control/faults", [&context](const Request&, Response& res) {
    sendJson(res, 200, context.faults.toJson());
  });
  server.Delete("/_control/faults", [&context](const Request&, Response& res) {
    context.faults.clear();
    sendJson(res, 200, answerJson(true));
  });
  server.Get("/_control/requests", [&context](const Request&, Response& res) {
    context.log.waitForEarlier(kLogWaitBound);
    sendJson(res, 200, context.log.toJson());
  });
  server.Delete("/_control/requests", [&context](const Request&, Response& res) {
    context.log.clear();
    sendJson(res, 200, answerJson(true));
  });
  server.Post("/_control/reset", [&context](const Request&, Response& res) {
    // Clears only the rules and the request log; collected bodies and conversion reports keep
    // their entries.
    context.faults.clear();
    context.log.clear();
    sendJson(res, 200, answerJson(true));
  });
}

}  // namespace kv_services
