// Reads what kv-services recorded through its control routes: the collected event batches and
// the stored log archives.
#ifndef TESTS_E2E_CONTROL_CLIENT_H_
#define TESTS_E2E_CONTROL_CLIENT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace e2e {

// `method` `path` with `body` on the plain-HTTP port; the answer's body, empty unless 200.
inline std::string controlRequest(int port,
                                  const std::string& method,
                                  const std::string& path,
                                  const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return {};
  timeval timeout{15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    const std::string request = method + " " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[16384];
      ssize_t n = 0;
      while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  const size_t headEnd = answer.find("\r\n\r\n");
  if (answer.compare(0, 12, "HTTP/1.1 200") != 0 || headEnd == std::string::npos)
    return {};
  return answer.substr(headEnd + 4);
}

// GET `path` on the plain-HTTP port; the body, empty on failure.
inline std::string controlGet(int port, const std::string& path) {
  return controlRequest(port, "GET", path, "");
}

struct CollectedEvent {
  std::string key;
  std::string failureReason;  // properties.failure_reason, empty when absent
  std::string failUrl;        // properties.fail_url, empty when absent
  bool signatureOk = false;   // of the batch it came in
};

// Every event of every batch received, in the order received.
inline std::vector<CollectedEvent> collectedEvents(int port) {
  std::vector<CollectedEvent> events;
  rapidjson::Document doc;
  doc.Parse(controlGet(port, "/_control/collected").c_str());
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("bodies"))
    return events;
  for (const auto& batch : doc["bodies"].GetArray()) {
    rapidjson::Document body;
    body.Parse(batch["body"].GetString());
    if (body.HasParseError() || !body.IsArray())
      continue;
    for (const auto& event : body.GetArray()) {
      CollectedEvent entry;
      entry.key = event["eventKey"].GetString();
      entry.signatureOk = batch["signature_ok"].GetBool();
      const auto& properties = event["properties"];
      if (properties.HasMember("failure_reason"))
        entry.failureReason = properties["failure_reason"].GetString();
      if (properties.HasMember("fail_url"))
        entry.failUrl = properties["fail_url"].GetString();
      events.push_back(entry);
    }
  }
  return events;
}

// Names of the objects (log archives) the storage holds.
inline std::vector<std::string> storedObjects(int port) {
  std::vector<std::string> names;
  rapidjson::Document doc;
  doc.Parse(controlGet(port, "/_control/uploads").c_str());
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("objects"))
    return names;
  for (const auto& object : doc["objects"].GetArray())
    names.push_back(object["objectName"].GetString());
  return names;
}

}  // namespace e2e

#endif  // TESTS_E2E_CONTROL_CLIENT_H_
