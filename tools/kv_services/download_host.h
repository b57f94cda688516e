// The package download host: GET and HEAD of /files/<name> from the served folder and of
// /download/<path> from its "download" sub-folder (the installer's own addresses), with single
// byte ranges. A multi-range request is answered 200 with the whole file (a server may ignore
// Range). Names never leave the folder: "..", absolute names and symlinks that lead out are
// refused with 403.
#ifndef TOOLS_KV_SERVICES_DOWNLOAD_HOST_H_
#define TOOLS_KV_SERVICES_DOWNLOAD_HOST_H_

#include <httplib.h>

#include "service_context.h"

namespace kv_services {

void addDownloadHost(httplib::Server& server, ServiceContext& context);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_DOWNLOAD_HOST_H_
