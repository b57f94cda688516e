// A generic peer for the single-request HTTP helper: POST /echo answers 200 with the body it
// received (as JSON), PUT /upload/<name> takes a whole body and answers 200. Faults apply as on
// every route, so a test can make either answer 500 or 201. The product's own upload API and
// storage come with the telemetry services.
#ifndef TOOLS_KV_SERVICES_ECHO_SERVICE_H_
#define TOOLS_KV_SERVICES_ECHO_SERVICE_H_

#include <httplib.h>

#include "service_context.h"

namespace kv_services {

void addEchoService(httplib::Server& server, ServiceContext& context);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_ECHO_SERVICE_H_
