// The three listeners of kv-services (HTTP, HTTPS under the test CA, HTTPS with the untrusted
// certificate), each serving every route. Routes come from the installer functions listed in
// services.cpp, one per service.
#ifndef TOOLS_KV_SERVICES_SERVICES_H_
#define TOOLS_KV_SERVICES_SERVICES_H_

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "command_line.h"
#include "service_context.h"
#include "test_pki.h"

namespace kv_services {

struct Ports {
  int http = 0;
  int https = 0;
  int untrusted_https = 0;
};

class Services {
 public:
  // `context` must outlive this object and every connection thread.
  explicit Services(ServiceContext& context);
  // Stops like stop() without a bound.
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Sets up and binds the three listeners; false (with `error`) when one cannot be bound or its
  // TLS cannot be set up.
  bool bind(const Options& options, const PkiFiles& pki, std::string& error);
  // Serves on one background thread per listener (connections run on a pool per listener).
  void start();
  Ports ports() const { return ports_; }
  // Stops accepting and waits up to `bound` for the connections in progress to end. On false some
  // did not; the caller then ends the process without unwinding (the threads use `context`).
  bool stop(std::chrono::milliseconds bound);

 private:
  struct Listener {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
  };

  bool addListener(const char* label,
                   std::unique_ptr<httplib::Server> server,
                   const std::string& address,
                   int wanted_port,
                   int& bound_port,
                   std::string& error);

  ServiceContext& context_;
  std::vector<Listener> listeners_;
  Ports ports_;
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  size_t finished_ = 0;
};

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_SERVICES_H_
