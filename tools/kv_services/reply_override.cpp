/*
 * Holds an optional reply text behind a mutex and adds two HTTP routes that set and clear it;
 * services read it with get() on their own connection threads. get() returns a copy taken under
 * the lock, so a caller can use it while another thread changes the override.
 */
#include "reply_override.h"

#include <utility>

namespace kv_services {

void ReplyOverride::set(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  text_ = std::move(text);
}

void ReplyOverride::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  text_.reset();
}

std::optional<std::string> ReplyOverride::get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

void ReplyOverride::addControlRoutes(httplib::Server& server, const std::string& path) {
  server.Post(path, [this](const httplib::Request& req, httplib::Response& res) {
    set(req.body);
    res.status = 200;
    res.set_content("{\"ok\":true}", "application/json");
  });
  server.Delete(path, [this](const httplib::Request&, httplib::Response& res) {
    clear();
    res.status = 200;
    res.set_content("{\"ok\":true}", "application/json");
  });
}

}  // namespace kv_services
