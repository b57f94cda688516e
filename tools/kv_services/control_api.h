// The control API tests drive kv-services with (requests under /_control/ are never logged and
// never faulted):
//   POST   /_control/faults    body: one fault rule (JSON)   -> {"ok":true,"name":"..."} or 400
//   GET    /_control/faults    the rules with their use counts
//   DELETE /_control/faults    removes every rule
//   GET    /_control/requests  the request log: {"requests":[...],"dropped":N}; first waits
//                              (up to 2 s) for the requests begun before it to be logged
//   DELETE /_control/requests  clears the request log
//   POST   /_control/reset     removes every rule and clears the request log
#ifndef TOOLS_KV_SERVICES_CONTROL_API_H_
#define TOOLS_KV_SERVICES_CONTROL_API_H_

#include <httplib.h>

#include "service_context.h"

namespace kv_services {

constexpr char kControlPrefix[] = "/_control/";

void addControlApi(httplib::Server& server, ServiceContext& context);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_CONTROL_API_H_
