// The product API's advertising conversion endpoint:
//   POST   /common/baidu/ocpc                 any body -> {"code":200,"msg":"success"}
//   GET    /_control/conversions              {"reports":[{"body","platform","content_type"}]}:
//                                             every request received, in order
//   DELETE /_control/conversions              forgets them
//   POST   /_control/conversions/reply        body: a reply text sent instead from now on
//   DELETE /_control/conversions/reply        back to the real reply
// Fault rules apply (status, slow or cut bodies); a request answered with a fault status is
// recorded too.
#ifndef TOOLS_KV_SERVICES_CONVERSION_ENDPOINT_H_
#define TOOLS_KV_SERVICES_CONVERSION_ENDPOINT_H_

#include <httplib.h>

#include "service_context.h"

namespace kv_services {

void addConversionEndpoint(httplib::Server& server, ServiceContext& context);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_CONVERSION_ENDPOINT_H_
