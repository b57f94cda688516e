/*
 * Records every report posted to the conversion route, with its platform and Content-Type headers,
 * and answers it. The report is added to the process-wide ConversionLog before a fault is taken,
 * so faulted requests are recorded too. Without a status fault the answer is always 200: the reply
 * override or a fixed success body, sent through setBody so delivery faults still apply. The
 * control routes list and clear the log and set the reply text.
 */
#include "conversion_endpoint.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "body_writer.h"
#include "reply_override.h"
#include "status_page.h"

namespace kv_services {
namespace {

struct Report {
  std::string body;
  std::string platform;
  std::string contentType;
};

// Shared by every listener's routes.
class ConversionLog {
 public:
  void add(Report report) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(std::move(report));
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
  }
  // Const, hence the mutable mutex. The lock covers the whole walk over reports_, so add cannot
  // change the vector partway through.
  std::string toJson() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    std::lock_guard<std::mutex> lock(mutex_);
    writer.StartObject();
    writer.Key("reports");
    writer.StartArray();
    for (const Report& report : reports_) {
      writer.StartObject();
      // Each report is written with the keys body, platform and content_type in that order. A
      // missing header is written as an empty string.
      for (const auto& [key, value] :
           {std::pair{"body", &report.body}, std::pair{"platform", &report.platform},
            std::pair{"content_type", &report.contentType}}) {
        writer.Key(key);
        writer.String(value->c_str(), static_cast<rapidjson::SizeType>(value->size()));
      }
      writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return buffer.GetString();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

ConversionLog& conversionLog() {
  static ConversionLog log;
  return log;
}

// Its own instance, separate from the collection endpoint's despite the same name, since both sit
// in anonymous namespaces.
ReplyOverride& replyOverride() {
  static ReplyOverride reply;
  return reply;
}

}  // namespace

void addConversionEndpoint(httplib::Server& server, ServiceContext& context) {
  server.Post(
      "/common/baidu/ocpc", [&context](const httplib::Request& req, httplib::Response& res) {
        conversionLog().add(Report{req.body, req.get_header_value("platform"),
                                   req.get_header_value("Content-Type")});
        const std::optional<FaultRule> fault = context.takeFault(req);
        if (fault && fault->status != 0) {
          sendStatusPage(req, res, fault->status);
          return;
        }
        std::optional<std::string> reply = replyOverride().get();
        res.status = 200;
        // Whether the reply is the override or the fixed text, it goes through setBody with the
        // rule's delivery, capped by the global rate.
        setBody(req, res, "application/json",
                makeStringSource(reply ? std::move(*reply) : "{\"code\":200,\"msg\":\"success\"}"),
                deliveryFor(fault, context.rate));
      });
  server.Get("/_control/conversions", [](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content(conversionLog().toJson(), "application/json");
  });
  server.Delete("/_control/conversions", [](const httplib::Request&, httplib::Response& res) {
    conversionLog().clear();
    res.status = 200;
    res.set_content("{\"ok\":true}", "application/json");
  });
  replyOverride().addControlRoutes(server, "/_control/conversions/reply");
}

}  // namespace kv_services
