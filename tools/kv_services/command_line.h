// The command line of kv-services.
#ifndef TOOLS_KV_SERVICES_COMMAND_LINE_H_
#define TOOLS_KV_SERVICES_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kv_services {

struct Options {
  std::string root;  // folder served under /files/
  std::string listen = "127.0.0.1";
  int http_port = 0;  // 0: the system picks a free port
  int https_port = 0;
  int untrusted_https_port = 0;
  std::string pki_dir;              // empty: a fresh temporary folder, removed at exit
  std::string ready_file;           // empty: only the line on stdout
  std::vector<std::string> faults;  // fault rules (JSON) installed at start
  uint64_t rate = 0;                // bytes per second per response, 0 = no cap
  // The collection endpoint's signature check; the defaults are the installer's own settings.
  std::string signing_salt = "kvq-telemetry-salt1";
  uint64_t signing_multiplier = 7919;
};

enum class CommandLineResult { kRun, kHelp, kError };

// Fills `options`; on kError `error` says what was wrong.
CommandLineResult parseCommandLine(int argc, char** argv, Options& options, std::string& error);

// The --help text, including the fault rule fields.
std::string usageText();

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_COMMAND_LINE_H_
