// kv-services: see usageText() in command_line.cpp, or run it with --help.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "body_writer.h"
#include "command_line.h"
#include "fault_rules.h"
#include "service_context.h"
#include "services.h"
#include "test_pki.h"

namespace kv_services {
namespace {

// Exit code 2 marks a bad invocation (bad arguments, a --root that is not a folder, an unparsable
// --fault); code 1 marks a failure while starting or stopping.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
// How long stop() waits for the listener threads before the process leaves through _exit() instead
// of returning.
constexpr auto kStopBound = std::chrono::seconds(5);

// A folder this process made and removes with everything in it.
class OwnedFolder {
 public:
  OwnedFolder() = default;
  ~OwnedFolder() { remove(); }
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;

  // mkdtemp() rewrites the XXXXXX in place inside pattern's buffer, so on success pattern holds
  // the created folder's path. An unset or empty TMPDIR falls back to /tmp.
  bool make() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kv-services-XXXXXX";
    if (!mkdtemp(pattern.data()))
      return false;
    path_ = pattern;
    return true;
  }
  // Errors are ignored. The path is cleared afterwards, so a second call (the destructor after an
  // explicit remove()) does nothing.
  void remove() {
    std::error_code ignored;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Produces one line such as
// {"http":8080,"https":8443,"untrusted_https":8444,"ca":"/path/pki/ca.pem"}, with the ports the
// listeners actually bound.
std::string readyJson(const Ports& ports, const std::string& ca_file) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("http");
  writer.Int(ports.http);
  writer.Key("https");
  writer.Int(ports.https);
  writer.Key("untrusted_https");
  writer.Int(ports.untrusted_https);
  writer.Key("ca");
  writer.String(ca_file.c_str(), static_cast<rapidjson::SizeType>(ca_file.size()));
  writer.EndObject();
  return buffer.GetString();
}

// Written beside the target and renamed, so a waiting reader sees all of it or nothing.
bool writeReadyFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  // The "e" mode flag opens the file close-on-exec.
  std::FILE* file = std::fopen(temp.c_str(), "we");
  if (!file)
    return false;
  const bool written = std::fputs(text.c_str(), file) >= 0 && std::fputc('\n', file) != EOF;
  const bool closed = std::fclose(file) == 0;
  // Any failed step deletes the temporary file, so no stale .tmp is left behind. rename() replaces
  // an existing ready file in one step.
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

int run(const Options& options) {
  ServiceContext context;
  std::error_code ec;
  // canonical() fails on a path that does not exist and resolves symlinks, so context.root is
  // always an existing absolute path.
  const std::filesystem::path root = std::filesystem::canonical(options.root, ec);
  if (ec || !std::filesystem::is_directory(root, ec)) {
    std::fprintf(stderr, "kv-services: --root %s is not a folder\n", options.root.c_str());
    return kExitUsage;
  }
  context.root = root.string();
  context.rate = options.rate;
  context.signing_salt = options.signing_salt;
  context.signing_multiplier = options.signing_multiplier;
  // Every --fault is parsed before any listener binds. The first bad one stops the run with the
  // usage code.
  for (const std::string& json : options.faults) {
    FaultRule rule;
    std::string error;
    if (!parseFaultRule(json, rule, error)) {
      std::fprintf(stderr, "kv-services: --fault %s: %s\n", json.c_str(), error.c_str());
      return kExitUsage;
    }
    context.faults.add(std::move(rule));
  }

  // Declared before `services`, so on a normal return the listeners are stopped and joined before
  // this folder is removed.
  OwnedFolder temp_pki;
  // Absolute, because the ready line hands the CA's path to other processes.
  std::string pki_dir = options.pki_dir.empty()
                            ? std::string()
                            : std::filesystem::absolute(options.pki_dir, ec).string();
  // No --pki-dir given, or absolute() failing and returning an empty path, both lead to a fresh
  // temporary PKI that is removed on exit.
  if (pki_dir.empty()) {
    if (!temp_pki.make()) {
      std::fprintf(stderr, "kv-services: cannot make a temporary folder\n");
      return kExitFailure;
    }
    pki_dir = temp_pki.path() + "/pki";
  }
  PkiFiles pki;
  std::string error;
  if (!ensureTestPki(pki_dir, pki, error)) {
    std::fprintf(stderr, "kv-services: %s\n", error.c_str());
    return kExitFailure;
  }

  Services services(context);
  if (!services.bind(options, pki, error)) {
    std::fprintf(stderr, "kv-services: %s\n", error.c_str());
    return kExitFailure;
  }
  // start() returns once every listener reports running, or after its own wait runs out.
  services.start();

  const std::string ready = readyJson(services.ports(), pki.ca_cert);
  if (!options.ready_file.empty() && !writeReadyFile(options.ready_file, ready)) {
    std::fprintf(stderr, "kv-services: cannot write %s\n", options.ready_file.c_str());
    // If the bounded stop fails, connection threads still use `context`, so the process leaves
    // through _exit() instead of unwinding.
    stopBodies();
    if (!services.stop(kStopBound))
      _exit(kExitFailure);
    return kExitFailure;
  }
  // The line is flushed at once, so a parent reading stdout through a pipe gets it without waiting
  // for a buffer to fill.
  std::printf("%s\n", ready.c_str());
  std::fflush(stdout);

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  int signal_number = 0;
  // This call is where the process receives the stop signals, because main() blocked them before
  // any thread existed. It returns on the first SIGTERM or SIGINT.
  sigwait(&stop_signals, &signal_number);

  stopBodies();
  if (!options.ready_file.empty())
    std::remove(options.ready_file.c_str());
  if (!services.stop(kStopBound)) {
    // A connection thread is still busy and uses `context`: leave without unwinding.
    temp_pki.remove();
    std::fflush(nullptr);
    _exit(0);
  }
  return 0;
}

}  // namespace
}  // namespace kv_services

int main(int argc, char** argv) {
  // Blocked before any thread starts, so every thread inherits the mask and sigwait() in run()
  // is the one place the stop signals arrive.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that goes away mid-body must cost a failed write, not the process.
  signal(SIGPIPE, SIG_IGN);

  kv_services::Options options;
  std::string error;
  // kHelp and kError return before run(), so nothing is bound and no PKI is made for them.
  switch (kv_services::parseCommandLine(argc, argv, options, error)) {
    case kv_services::CommandLineResult::kHelp:
      std::fputs(kv_services::usageText().c_str(), stdout);
      return 0;
    case kv_services::CommandLineResult::kError:
      std::fprintf(stderr, "kv-services: %s (see --help)\n", error.c_str());
      return kv_services::kExitUsage;
    case kv_services::CommandLineResult::kRun:
      break;
  }
  return kv_services::run(options);
}
