// Aborting a connection from inside a request handler, which the HTTP library does not offer.
#ifndef TOOLS_KV_SERVICES_CONNECTION_RESET_H_
#define TOOLS_KV_SERVICES_CONNECTION_RESET_H_

#include <string>

namespace kv_services {

// Identifies the connection a request came on.
struct ConnectionId {
  std::string remote_addr;
  int remote_port = -1;
  int local_port = -1;
};

// Waits (bounded) until what was written to the connection has been acknowledged, then resets it:
// the peer gets a TCP RST, not an orderly end. The descriptor stays open (the HTTP library still
// owns and closes it); later reads and writes on it fail. Returns false when the connection was
// not found.
bool resetConnection(const ConnectionId& id);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_CONNECTION_RESET_H_
