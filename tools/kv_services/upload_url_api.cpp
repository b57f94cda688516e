/*
 * Serves the endpoint that hands out one-use upload addresses. Each POST is first checked against
 * the context's fault rules, then its body is recorded in the shared upload store. The reply is
 * the override text when one is set, an error object when the body is malformed, or else a fresh
 * reservation from the store turned into an address on this same listener. The override is one
 * process-wide object, so setting it through any listener's control route changes the replies of
 * every listener.
 */
#include "upload_url_api.h"

#include <optional>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "body_writer.h"
#include "reply_override.h"
#include "status_page.h"
#include "upload_storage.h"

namespace kv_services {
namespace {

// A function-local static, shared by every server this API is added to.
ReplyOverride& replyOverride() {
  static ReplyOverride reply;
  return reply;
}

// Requires a JSON object with string members "documentType", "contentType" and "mac" and an
// integer "type"; other members are ignored. {"type":"1",...} fails because "1" is a string.
bool isAddressRequest(const std::string& body) {
  rapidjson::Document doc;
  doc.Parse(body.c_str(), body.size());
  if (doc.HasParseError() || !doc.IsObject())
    return false;
  for (const char* name : {"documentType", "contentType", "mac"}) {
    auto it = doc.FindMember(name);
    if (it == doc.MemberEnd() || !it->value.IsString())
      return false;
  }
  auto type = doc.FindMember("type");
  return type != doc.MemberEnd() && type->value.IsInt();
}

std::string addressReply(const std::string& url, const std::string& objectName) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("code");
  writer.Int(200);
  writer.Key("msg");
  writer.String("success");
  writer.Key("data");
  writer.StartObject();
  writer.Key("url");
  writer.String(url.c_str(), static_cast<rapidjson::SizeType>(url.size()));
  writer.Key("objectName");
  writer.String(objectName.c_str(), static_cast<rapidjson::SizeType>(objectName.size()));
  writer.EndObject();
  writer.EndObject();
  return buffer.GetString();
}

}  // namespace

void addUploadUrlApi(httplib::Server& server, ServiceContext& context) {
  // The address points back at the listener that was asked, with its own scheme.
  const std::string scheme = dynamic_cast<httplib::SSLServer*>(&server) ? "https://" : "http://";
  server.Post("/mnq/oss/mnq/error-log-temporary-upload-url",
              [&context, scheme](const httplib::Request& req, httplib::Response& res) {
                const std::optional<FaultRule> fault = context.takeFault(req);
                if (fault && fault->status != 0) {
                  sendStatusPage(req, res, fault->status);
                  return;
                }
                // Recorded before the override or validation is applied, so rejected and
                // overridden requests show up as well.
                uploadStore().recordAddressRequest(req.body);
                std::string reply;
                // An override reply makes no reservation, so no token is issued for it.
                if (std::optional<std::string> text = replyOverride().get()) {
                  reply = *text;
                } else if (!isAddressRequest(req.body)) {
                  // The HTTP status stays 200; only the JSON code reports the error.
                  reply = "{\"code\":400,\"msg\":\"bad request\"}";
                } else {
                  const UploadStore::Reservation reserved = uploadStore().reserve();
                  reply = addressReply(scheme + req.get_header_value("Host") + kStoragePrefix +
                                           reserved.objectName + "?token=" + reserved.token,
                                       reserved.objectName);
                }
                res.status = 200;
                setBody(req, res, "application/json", makeStringSource(std::move(reply)),
                        deliveryFor(fault, context.rate));
              });
  replyOverride().addControlRoutes(server, "/_control/upload-url/reply");
}

}  // namespace kv_services
