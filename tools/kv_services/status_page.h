// The small HTML page sent with a status that carries no content. Its type is text/html, so a
// careful client never takes it for file bytes.
#ifndef TOOLS_KV_SERVICES_STATUS_PAGE_H_
#define TOOLS_KV_SERVICES_STATUS_PAGE_H_

#include <httplib.h>

namespace kv_services {

// Sets `status`, the page and its headers on `res`. Other headers set before stay; a 405 without
// an Allow header gets "Allow: GET".
void sendStatusPage(const httplib::Request& req, httplib::Response& res, int status);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_STATUS_PAGE_H_
