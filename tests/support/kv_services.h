// Runs kv-services (the loopback stand-in for the network services) as a child process for one
// test or fixture: a private temporary folder holds its PKI and ready file; the constructor waits
// (bounded) until it serves, the destructor stops it (SIGTERM, then SIGKILL after a bound). The
// control calls talk to its control API over plain HTTP on loopback. Not thread-safe: use one
// object from one thread.
#ifndef TESTS_SUPPORT_KV_SERVICES_H_
#define TESTS_SUPPORT_KV_SERVICES_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "support/temp_dir.h"

extern char** environ;

namespace testing_support {

// One entry of kv-services' request log.
struct LoggedRequest {
  std::string method;
  std::string path;
  std::string range;  // the Range header; empty when there was none
  int status = 0;
  uint64_t bytesSent = 0;  // body bytes written to the connection
  std::string rule;        // name of the fault rule applied; empty for none
  std::string userAgent;   // the User-Agent header; empty when there was none
};

class KvServices {
 public:
  struct Options {
    std::string root;               // folder whose files are served under /files/<name>
    std::vector<std::string> args;  // extra command-line flags
  };

  // Starts the process and waits until it is ready (bounded).
  explicit KvServices(Options options) {
#ifdef KV_SERVICES_BIN
    start(KV_SERVICES_BIN, options);
#else
    (void)options;
#endif
  }
  // Stops it: SIGTERM, then SIGKILL after a bound.
  ~KvServices() {
    stop();
  }
  KvServices(const KvServices&) = delete;
  KvServices& operator=(const KvServices&) = delete;

  bool ok() const {
    return ok_;
  }
  int httpPort() const {
    return http_port_;
  }
  // Served with a certificate of the test CA (127.0.0.1, ::1, localhost).
  int httpsPort() const {
    return https_port_;
  }
  // Served with a self-signed certificate, NOT under the test CA.
  int untrustedHttpsPort() const {
    return untrusted_https_port_;
  }
  // PEM of the test CA, for transfer::setExtraCaFile.
  std::string caFile() const {
    return ca_file_;
  }
  // "http://127.0.0.1:<port><path>"
  std::string httpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + path;
  }
  // "https://localhost:<port><path>"
  std::string httpsUrl(const std::string& path) const {
    return "https://localhost:" + std::to_string(https_port_) + path;
  }

  // Installs a fault rule through the control API; see kv-services --help for the rule fields.
  bool setFault(const std::string& ruleJson) {
    return control("POST", "/_control/faults", ruleJson).first == 200;
  }
  bool clearFaults() {
    return control("DELETE", "/_control/faults", "").first == 200;
  }
  // Removes every fault rule and clears the request log.
  bool reset() {
    return control("POST", "/_control/reset", "").first == 200;
  }
  // The requests received so far as JSON: {"requests":[{"time", "server", "method", "path",
  // "range", "user_agent", "referer", "status", "bytes_sent", "rule"}, ...], "dropped":N}.
  // Empty on failure.
  std::string requestLog() {
    std::pair<int, std::string> answer = control("GET", "/_control/requests", "");
    return answer.first == 200 ? answer.second : std::string();
  }
  // The request log parsed, in the order the requests began; only those for `path` when it is
  // not empty. Empty when the log cannot be read.
  std::vector<LoggedRequest> requests(const std::string& path = std::string()) {
    std::vector<LoggedRequest> found;
    rapidjson::Document doc;
    doc.Parse(requestLog().c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("requests") ||
        !doc["requests"].IsArray())
      return found;
    for (const auto& r : doc["requests"].GetArray()) {
      if (!path.empty() && path != r["path"].GetString())
        continue;
      found.push_back({r["method"].GetString(), r["path"].GetString(), r["range"].GetString(),
                       r["status"].GetInt(), r["bytes_sent"].GetUint64(), r["rule"].GetString(),
                       r["user_agent"].GetString()});
    }
    return found;
  }
  // requests(path) once `enough` holds for them: a request is logged once its answer has gone
  // out, which may be just after the client is done with it. Polled for at most `bound`; what
  // was read last when it runs out.
  std::vector<LoggedRequest> requestsWhen(
      const std::function<bool(const std::vector<LoggedRequest>&)>& enough,
      const std::string& path = std::string(),
      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<LoggedRequest> found = requests(path);
    while (!enough(found) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPollStep);
      found = requests(path);
    }
    return found;
  }

 private:
  static constexpr auto kStartBound = std::chrono::seconds(30);
  static constexpr auto kStopBound = std::chrono::seconds(10);
  static constexpr auto kPollStep = std::chrono::milliseconds(10);

  void start(const std::string& binary, const Options& options) {
    if (folder_.path().empty())
      return;
    const std::string ready_file = folder_.file("ready.json");
    std::vector<std::string> args = {
        binary, "--root", options.root, "--pki", folder_.file("pki"), "--ready-file", ready_file};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The child starts with default signal handling and no blocked signals, whatever the test
    // process set for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, folder_.file("stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
      pid_ = -1;
      return;
    }

    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (readReadyFile(ready_file)) {
        ok_ = true;
        return;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {  // it gave up; stderr says why
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(kPollStep);
    }
  }

  bool readReadyFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
      return false;
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(text.str().c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("http") ||
        !doc.HasMember("https") || !doc.HasMember("untrusted_https") || !doc.HasMember("ca") ||
        !doc["http"].IsInt() || !doc["https"].IsInt() || !doc["untrusted_https"].IsInt() ||
        !doc["ca"].IsString())
      return false;
    http_port_ = doc["http"].GetInt();
    https_port_ = doc["https"].GetInt();
    untrusted_https_port_ = doc["untrusted_https"].GetInt();
    ca_file_ = doc["ca"].GetString();
    return true;
  }

  void stop() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopBound;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(kPollStep);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // One request on a fresh loopback connection; {status, body}, status 0 when it failed.
  std::pair<int, std::string> control(const std::string& method,
                                      const std::string& path,
                                      const std::string& body) const {
    if (!ok_)
      return {0, {}};
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return {0, {}};
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(http_port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      const std::string request = method + " " + path +
                                  " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(http_port_) +
                                  "\r\nConnection: close\r\nContent-Type: application/json\r\n"
                                  "Content-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
      size_t sent = 0;
      while (sent < request.size()) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
          break;
        sent += static_cast<size_t>(n);
      }
      char buffer[16384];
      ssize_t n = 0;
      while (sent == request.size() && (n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    const size_t head_end = answer.find("\r\n\r\n");
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos)
      return {0, {}};
    return {std::atoi(answer.c_str() + 9), answer.substr(head_end + 4)};
  }

  TempDir folder_;
  pid_t pid_ = -1;
  bool ok_ = false;
  int http_port_ = 0;
  int https_port_ = 0;
  int untrusted_https_port_ = 0;
  std::string ca_file_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_KV_SERVICES_H_
