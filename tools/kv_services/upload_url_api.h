// The product API's temporary upload address:
//   POST /mnq/oss/mnq/error-log-temporary-upload-url   body: {"documentType","contentType","mac",
//        "type"} -> {"code":200,"msg":"success","data":{"url":...,"objectName":...}}, the url
//        being a one-use address on the storage (upload_storage.h) of the same listener; a body
//        that is not such an object gets {"code":400,"msg":"bad request"}
//   POST   /_control/upload-url/reply   body: a reply text sent instead, to every later request
//   DELETE /_control/upload-url/reply   back to the real replies
// Every request body is recorded in the storage's control answer. Fault rules apply (status,
// slow or cut bodies).
#ifndef TOOLS_KV_SERVICES_UPLOAD_URL_API_H_
#define TOOLS_KV_SERVICES_UPLOAD_URL_API_H_

#include <httplib.h>

#include "service_context.h"

namespace kv_services {

void addUploadUrlApi(httplib::Server& server, ServiceContext& context);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_UPLOAD_URL_API_H_
