// What all services share: the served folder, the fault rules, the request log. Every route file
// exposes one installer function `addXxx(httplib::Server&, ServiceContext&)`; services.cpp lists
// them.
#ifndef TOOLS_KV_SERVICES_SERVICE_CONTEXT_H_
#define TOOLS_KV_SERVICES_SERVICE_CONTEXT_H_

#include <cstdint>
#include <optional>
#include <string>

#include <httplib.h>

#include "fault_rules.h"
#include "request_log.h"

namespace kv_services {

struct ServiceContext {
  std::string root;                 // canonical path of the served folder, no trailing '/'
  uint64_t rate = 0;                // --rate: bytes per second per answer, 0 = no cap
  std::string signing_salt;         // --signing-salt
  uint64_t signing_multiplier = 0;  // --signing-multiplier
  FaultRules faults;
  RequestLog log;

  // The fault rule for this request, if one applies; counts its use and notes it for the log.
  std::optional<FaultRule> takeFault(const httplib::Request& req);
};

using RouteInstaller = void (*)(httplib::Server& server, ServiceContext& context);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_SERVICE_CONTEXT_H_
