/*
 * Fakes the download-URL service for tests. Each POST is recorded first, then a fault rule may
 * answer with a status page; otherwise the override reply, if set, or a reply built from the game
 * registered under the body's appName goes through setBody. The control routes fill, show and
 * clear the GameTable and the override, which live in function-local statics, so every server in
 * the process shares them.
 */
#include "download_url_service.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "body_writer.h"
#include "reply_override.h"
#include "status_page.h"

namespace kv_services {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The explicit length keeps any NUL bytes inside the text.
void writeString(Writer& writer, const std::string& text) {
  writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

// The registered games (their "data" objects as compact JSON) and the requests received. Shared
// by every listener's routes.
class GameTable {
 public:
  // One received body with its Content-Type header as sent.
  struct Request {
    std::string body;
    std::string contentType;
  };

  void record(Request request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(request));
  }
  // False when `json` is not an object of objects.
  bool registerGames(const std::string& json) {
    // All or nothing: every member is checked and serialized before the lock is taken, so
    // {"a":{},"b":1} returns false and adds neither.
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    if (document.HasParseError() || !document.IsObject())
      return false;
    std::map<std::string, std::string> added;
    for (const auto& member : document.GetObject()) {
      if (!member.value.IsObject())
        return false;
      rapidjson::StringBuffer buffer;
      Writer writer(buffer);
      member.value.Accept(writer);
      // Stored as compact JSON text; a name repeated within one body keeps its last value.
      added[member.name.GetString()] = buffer.GetString();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Names already registered are replaced.
    for (auto& [name, data] : added)
      games_[name] = std::move(data);
    return true;
  }
  std::optional<std::string> game(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = games_.find(name);
    // A copy is returned so the caller holds no lock afterwards.
    return found == games_.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    games_.clear();
  }
  std::string toJson() const {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    // Held for the whole walk so requests and games come from one moment.
    std::lock_guard<std::mutex> lock(mutex_);
    writer.StartObject();
    writer.Key("requests");
    writer.StartArray();
    for (const Request& request : requests_) {
      writer.StartObject();
      writer.Key("body");
      writeString(writer, request.body);
      writer.Key("content_type");
      writeString(writer, request.contentType);
      writer.EndObject();
    }
    writer.EndArray();
    writer.Key("games");
    writer.StartObject();
    for (const auto& [name, data] : games_) {
      writer.Key(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
      // RawValue inserts the stored text unchanged; it is valid JSON because registerGames wrote
      // it with a Writer.
      writer.RawValue(data.c_str(), data.size(), rapidjson::kObjectType);
    }
    writer.EndObject();
    writer.EndObject();
    return buffer.GetString();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::map<std::string, std::string> games_;
};

// A function-local static is built on first use, once even when threads race.
GameTable& gameTable() {
  static GameTable table;
  return table;
}

ReplyOverride& replyOverride() {
  static ReplyOverride reply;
  return reply;
}

// errorReply(404, "no game for x") gives {"code":404,"msg":"no game for x"}; the HTTP status of
// the answer stays 200.
std::string errorReply(int code, const std::string& msg) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  writer.Key("code");
  writer.Int(code);
  writer.Key("msg");
  writeString(writer, msg);
  writer.EndObject();
  return buffer.GetString();
}

std::string answerFor(const std::string& body) {
  rapidjson::Document request;
  request.Parse(body.c_str(), body.size());
  // Only a string appName is required; other members such as openId are not read.
  if (request.HasParseError() || !request.IsObject() || !request.HasMember("appName") ||
      !request["appName"].IsString())
    return errorReply(400, "bad request");
  const std::string name = request["appName"].GetString();
  const std::optional<std::string> data = gameTable().game(name);
  if (!data)
    return errorReply(404, "no game for " + name);
  // The registered data is spliced in as raw text, already a JSON object.
  return "{\"code\":200,\"msg\":\"success\",\"data\":" + *data + "}";
}

}  // namespace

void addDownloadUrlService(httplib::Server& server, ServiceContext& context) {
  server.Post("/external/download/getDownLoadUrl",
              [&context](const httplib::Request& req, httplib::Response& res) {
                // Recorded before the fault is taken, so faulted requests are listed too.
                gameTable().record({req.body, req.get_header_value("Content-Type")});
                const std::optional<FaultRule> fault = context.takeFault(req);
                if (fault && fault->status != 0) {
                  sendStatusPage(req, res, fault->status);
                  return;
                }
                // An override replaces the reply for any body, and answerFor is then not run.
                std::optional<std::string> reply = replyOverride().get();
                res.status = 200;
                setBody(req, res, "application/json",
                        makeStringSource(reply ? std::move(*reply) : answerFor(req.body)),
                        deliveryFor(fault, context.rate));
              });
  server.Post("/_control/download-url/games", [](const httplib::Request& req,
                                                 httplib::Response& res) {
    // A rejected body leaves the table unchanged and gets 400.
    const bool ok = gameTable().registerGames(req.body);
    res.status = ok ? 200 : 400;
    res.set_content(ok ? "{\"ok\":true}" : "{\"ok\":false,\"error\":\"expected {NAME: {...}}\"}",
                    "application/json");
  });
  server.Get("/_control/download-url", [](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content(gameTable().toJson(), "application/json");
  });
  server.Delete("/_control/download-url", [](const httplib::Request&, httplib::Response& res) {
    gameTable().clear();
    res.status = 200;
    res.set_content("{\"ok\":true}", "application/json");
  });
  replyOverride().addControlRoutes(server, "/_control/download-url/reply");
}

}  // namespace kv_services
