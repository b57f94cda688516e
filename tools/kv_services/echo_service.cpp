/*
 * Two test routes answer through answer(), which takes one fault rule use per request: a rule
 * status sends a status page, otherwise the given body and status go through setBody so delivery
 * faults apply.
 */
#include "echo_service.h"

#include <string>

#include "body_writer.h"
#include "status_page.h"

namespace kv_services {
namespace {

// Answers with the rule's status page, or with `body` and `status` through the body writer so
// delivery faults apply.
void answer(ServiceContext& context,
            const httplib::Request& req,
            httplib::Response& res,
            int status,
            std::string body) {
  const std::optional<FaultRule> fault = context.takeFault(req);
  if (fault && fault->status != 0) {
    sendStatusPage(req, res, fault->status);
    return;
  }
  res.status = status;
  setBody(req, res, "application/json", makeStringSource(std::move(body)),
          deliveryFor(fault, context.rate));
}

}  // namespace

void addEchoService(httplib::Server& server, ServiceContext& context) {
  server.Post("/echo", [&context](const httplib::Request& req, httplib::Response& res) {
    // The body comes back unchanged, labelled application/json whatever it holds.
    answer(context, req, res, 200, req.body);
  });
  server.Put(R"(/upload/([^/]+))", [&context](const httplib::Request& req, httplib::Response& res) {
    // PUT /upload/a.bin with 10 bytes answers {"stored":"a.bin","bytes":10}; the body itself is
    // not kept.
    answer(context, req, res, 200,
           "{\"stored\":\"" + std::string(req.matches[1]) +
               "\",\"bytes\":" + std::to_string(req.body.size()) + "}");
  });
}

}  // namespace kv_services
