// The game package's download-URL service:
//   POST   /external/download/getDownLoadUrl  body {"appName":NAME,"openId":N} ->
//          {"code":200,"msg":"success","data":GAME} for a game registered under NAME,
//          {"code":404,"msg":"no game for NAME"} for any other name,
//          {"code":400,"msg":"bad request"} for a body that is not such an object
//   POST   /_control/download-url/games        body {NAME: GAME, ...}: registers the games
//                                              (a name registered again is replaced)
//   GET    /_control/download-url              {"requests":[{"body","content_type"}],"games":{...}}
//   DELETE /_control/download-url              forgets the requests and the games
//   POST   /_control/download-url/reply        body: a reply text sent instead from now on
//   DELETE /_control/download-url/reply        back to the real reply
// GAME is the reply's "data" object as the installer reads it: "packageName", "downloadUrl",
// "appIcon", "requestHeader": {"referer", "user-agent"}; it is sent as registered. Fault rules
// apply (statuses, resets, slow or cut bodies): "success after N failures" is a rule with
// "times": N; every request is recorded, also one answered by a fault.
#ifndef TOOLS_KV_SERVICES_DOWNLOAD_URL_SERVICE_H_
#define TOOLS_KV_SERVICES_DOWNLOAD_URL_SERVICE_H_

#include <httplib.h>

#include "service_context.h"

namespace kv_services {

void addDownloadUrlService(httplib::Server& server, ServiceContext& context);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_DOWNLOAD_URL_SERVICE_H_
