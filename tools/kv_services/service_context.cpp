/*
 * Looks up the fault rule for a request and, when one applies, records its name in this thread's
 * response notes so the request log shows which rule shaped the answer.
 */
#include "service_context.h"

namespace kv_services {

std::optional<FaultRule> ServiceContext::takeFault(const httplib::Request& req) {
  std::optional<FaultRule> rule = faults.take(req.method, req.path, req.has_header("Range"));
  if (rule)
    currentResponseNotes().rule = rule->name;
  return rule;
}

}  // namespace kv_services
