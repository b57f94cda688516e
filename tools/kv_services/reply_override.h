// A reply text that replaces a service's own answer while it is set: how tests make a JSON
// service answer garbage, a non-JSON text or a JSON reply of their choosing (an error code, a
// missing member). The text is sent as it is, with status 200 and the JSON content type.
// Thread-safe.
#ifndef TOOLS_KV_SERVICES_REPLY_OVERRIDE_H_
#define TOOLS_KV_SERVICES_REPLY_OVERRIDE_H_

#include <mutex>
#include <optional>
#include <string>

#include <httplib.h>

namespace kv_services {

class ReplyOverride {
 public:
  void set(std::string text);
  void clear();
  std::optional<std::string> get() const;

  // POST <path> sets the override to the request body; DELETE <path> clears it. Both answer
  // {"ok":true}.
  void addControlRoutes(httplib::Server& server, const std::string& path);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_REPLY_OVERRIDE_H_
