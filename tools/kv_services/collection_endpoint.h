// The collection endpoint of the usage events: POST /collection/biz/upload takes a JSON array of
// events with the "timestamp" and "signature" headers, checks the signature with the salt and
// multiplier of --signing-salt / --signing-multiplier, records the body and the verdict, and
// answers {"code":200,"msg":"success"} (or the reply override; faults apply as everywhere).
//
// Control routes:
//   GET    /_control/collected[?min=N]  {"bodies":[{"body","timestamp","signature",
//                                       "signature_ok","events","content_type"}, ...]};
//                                       with min, first waits (up to 10 s) for N bodies
//   DELETE /_control/collected          forgets them
//   POST   /_control/collected/reply    answer the request body instead (garbage, non-JSON)
//   DELETE /_control/collected/reply    back to the usual answer
#ifndef TOOLS_KV_SERVICES_COLLECTION_ENDPOINT_H_
#define TOOLS_KV_SERVICES_COLLECTION_ENDPOINT_H_

#include <httplib.h>

#include "service_context.h"

namespace kv_services {

void addCollectionEndpoint(httplib::Server& server, ServiceContext& context);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_COLLECTION_ENDPOINT_H_
