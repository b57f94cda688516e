// Game icons in the four formats the download-URL service names (PNG, JPEG, GIF, WebP), served
// from memory so that any test or the main job can point a game at one:
//   GET /game-icons/icon.png | icon.jpg | icon.gif | icon.webp
// Fault rules apply (status, slow or cut bodies).
#ifndef TOOLS_KV_SERVICES_SAMPLE_ICONS_H_
#define TOOLS_KV_SERVICES_SAMPLE_ICONS_H_

#include <httplib.h>

#include "service_context.h"

namespace kv_services {

inline constexpr char kSampleIconPrefix[] = "/game-icons/";

void addSampleIcons(httplib::Server& server, ServiceContext& context);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_SAMPLE_ICONS_H_
