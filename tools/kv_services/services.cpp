/*
 * Builds three cpp-httplib servers that share one ServiceContext, each with the same hooks and
 * routes, binds them, and runs each on its own thread. A pre-routing handler numbers each request
 * in the log and starts its thread-local notes; the logger hook, run after the answer has gone
 * out, turns those notes into a RequestRecord. Call bind(), then start(), then stop(); the
 * destructor covers servers left bound when bind() fails partway. A counter under `mutex_` tracks
 * the listener threads that have left their accept loop, which is how stop() can wait with a
 * bound.
 */
#include "services.h"

#include <sys/socket.h>
#include <time.h>

#include <cstdio>
#include <utility>

#include "collection_endpoint.h"
#include "control_api.h"
#include "conversion_endpoint.h"
#include "download_host.h"
#include "download_url_service.h"
#include "echo_service.h"
#include "request_log.h"
#include "sample_icons.h"
#include "upload_storage.h"
#include "upload_url_api.h"

namespace kv_services {
namespace {

// Every service adds its routes here; the control API comes first so that no service pattern
// can shadow it.
constexpr RouteInstaller kRouteInstallers[] = {
    addControlApi,         addDownloadHost,       addEchoService,
    addUploadUrlApi,       addUploadStorage,      addConversionEndpoint,
    addCollectionEndpoint, addDownloadUrlService, addSampleIcons,
};

// Enough for segmented downloaders with several connections each plus idle keep-alive ones.
constexpr size_t kWorkersPerListener = 32;
// At most this many requests reuse one connection, and an idle connection is closed after
// kKeepAliveSeconds.
constexpr size_t kKeepAliveRequests = 1000;
constexpr time_t kKeepAliveSeconds = 3;

// Formats the wall clock as UTC "YYYY-MM-DDTHH:MM:SS.mmmZ". The milliseconds are tv_nsec /
// 1000000, so 999999999 ns gives ".999".
std::string utcNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm parts;
  gmtime_r(&now.tv_sec, &parts);
  char text[40];
  const size_t n = strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &parts);
  // strftime() returns the length it wrote, so the milliseconds are appended right after the
  // seconds within the same 40-byte buffer.
  std::snprintf(text + n, sizeof(text) - n, ".%03ldZ", now.tv_nsec / 1000000);
  return text;
}

// The library's default turns on SO_REUSEPORT, which would let a second instance share a fixed
// port silently; plain SO_REUSEADDR only allows quick restarts.
void listenSocketOptions(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

}  // namespace

Services::Services(ServiceContext& context) : context_(context) {}

// All servers are told to stop before any join, so they shut down side by side rather than one
// after another.
Services::~Services() {
  for (Listener& listener : listeners_)
    listener.server->stop();
  for (Listener& listener : listeners_) {
    if (listener.thread.joinable())
      listener.thread.join();
  }
}

// The && chain stops at the first listener that fails. Listeners already bound stay in
// `listeners_` and are stopped by the destructor.
bool Services::bind(const Options& options, const PkiFiles& pki, std::string& error) {
  return addListener("http", std::make_unique<httplib::Server>(), options.listen, options.http_port,
                     ports_.http, error) &&
         addListener(
             "https",
             std::make_unique<httplib::SSLServer>(pki.server_cert.c_str(), pki.server_key.c_str()),
             options.listen, options.https_port, ports_.https, error) &&
         addListener("untrusted_https",
                     std::make_unique<httplib::SSLServer>(pki.untrusted_cert.c_str(),
                                                          pki.untrusted_key.c_str()),
                     options.listen, options.untrusted_https_port, ports_.untrusted_https, error);
}

bool Services::addListener(const char* label,
                           std::unique_ptr<httplib::Server> server,
                           const std::string& address,
                           int wanted_port,
                           int& bound_port,
                           std::string& error) {
  // An SSLServer reports itself invalid when its certificate or key could not be loaded.
  if (!server->is_valid()) {
    error = std::string("cannot set up the ") + label + " listener (TLS certificate or key)";
    return false;
  }
  // The library owns and deletes the queue it gets from this factory.
  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkersPerListener); };
  server->set_socket_options(listenSocketOptions);
  server->set_keep_alive_max_count(kKeepAliveRequests);
  server->set_keep_alive_timeout(kKeepAliveSeconds);
  // Control paths get number 0, so they are neither counted as open nor waited for. Returning
  // Unhandled lets normal routing go on.
  server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    const bool control = req.path.rfind(kControlPrefix, 0) == 0;
    // Assigning whole new notes wipes whatever an earlier request on the same keep-alive thread
    // left behind.
    currentResponseNotes() = ResponseNotes{control ? 0 : context_.log.begin(), utcNow(), {}, 0};
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Runs on the connection's thread once the answer (body included) is out, also for answers
  // the library makes itself (unparsable requests, unknown paths).
  const std::string server_label = label;
  server->set_logger([this, server_label](const httplib::Request& req,
                                          const httplib::Response& res) {
    // exchange() resets the thread's notes, so a later answer the library makes on this thread
    // cannot reuse this request's number or rule.
    ResponseNotes notes = std::exchange(currentResponseNotes(), ResponseNotes{});
    if (req.path.rfind(kControlPrefix, 0) == 0)
      return;
    context_.log.finish(
        notes.number,
        RequestRecord{notes.time.empty() ? utcNow() : notes.time, server_label, req.method,
                      req.path, req.get_header_value("Range"), req.get_header_value("User-Agent"),
                      req.get_header_value("Referer"), res.status, notes.bytes_sent, notes.rule});
  });
  // Every listener gets every route, and all of them share the one `context_`.
  for (RouteInstaller install : kRouteInstallers)
    install(*server, context_);

  if (wanted_port == 0) {
    // Port 0 asks the system for a free port. bind_to_any_port() returns the chosen port, or a
    // negative value on failure.
    bound_port = server->bind_to_any_port(address);
  } else {
    bound_port = server->bind_to_port(address, wanted_port) ? wanted_port : -1;
  }
  if (bound_port <= 0) {
    error = std::string("cannot listen for ") + label + " on " + address + " port " +
            std::to_string(wanted_port);
    return false;
  }
  // A listener is kept only after it has bound, so `listeners_` holds only servers that can be
  // started and stopped.
  listeners_.push_back(Listener{std::move(server), {}});
  return true;
}

void Services::start() {
  for (Listener& listener : listeners_) {
    httplib::Server* server = listener.server.get();
    // The thread counts itself finished only after listen_after_bind() returns; stop() waits on
    // that count.
    listener.thread = std::thread([this, server] {
      server->listen_after_bind();
      std::lock_guard<std::mutex> lock(mutex_);
      ++finished_;
      finished_changed_.notify_all();
    });
  }
  // stop() only reaches a listener that runs, and "ready" should mean accepting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (Listener& listener : listeners_) {
    while (!listener.server->is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool Services::stop(std::chrono::milliseconds bound) {
  for (Listener& listener : listeners_)
    listener.server->stop();
  std::unique_lock<std::mutex> lock(mutex_);
  // True only when every listener thread got past its accept loop within `bound`.
  const bool all =
      finished_changed_.wait_for(lock, bound, [this] { return finished_ == listeners_.size(); });
  lock.unlock();
  for (Listener& listener : listeners_) {
    if (!listener.thread.joinable())
      continue;
    // Threads are joined only when all have finished. Otherwise every thread is detached, so the
    // destructor finds none joinable and cannot block on it.
    if (all)
      listener.thread.join();
    else
      listener.thread.detach();
  }
  return all;
}

}  // namespace kv_services
