/*
 * Turns argv into Options and builds the --help text. parseCommandLine walks the arguments once
 * and accepts each known flag as "--flag=value" or "--flag value". It stores strings directly and
 * checks numbers through readUnsigned, with readPort narrowing to 0..65535. The first problem ends
 * the walk with kError and a message, and --root is only checked after every argument has been
 * read.
 */
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "fault_rules.h"

namespace kv_services {
namespace {

// Digits only, so signs, spaces and "0x" are refused before strtoull runs. ERANGE catches numbers
// beyond unsigned long long, such as twenty nines, and `max` narrows the range further.
bool readUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || parsed > max)
    return false;
  value = parsed;
  return true;
}

bool readPort(const std::string& text, int& port) {
  uint64_t value = 0;
  if (!readUnsigned(text, 65535, value))
    return false;
  // Only reached when the value is 0..65535, so the cast is exact. On failure the port keeps its
  // earlier value.
  port = static_cast<int>(value);
  return true;
}

}  // namespace

CommandLineResult parseCommandLine(int argc, char** argv, Options& options, std::string& error) {
  static const char* const kFlags[] = {"--root",
                                       "--listen",
                                       "--http-port",
                                       "--https-port",
                                       "--untrusted-https-port",
                                       "--pki",
                                       "--ready-file",
                                       "--fault",
                                       "--rate",
                                       "--signing-salt",
                                       "--signing-multiplier"};
  // Later flags overwrite earlier ones, except --fault, whose rules accumulate in order.
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Checked before the '=' split, so "--help=x" becomes "--help" with a value and is then
    // reported as an unknown option.
    if (flag == "--help" || flag == "-h")
      return CommandLineResult::kHelp;
    std::string value;
    const size_t equals = flag.find('=');
    // Only the first '=' splits: --fault={"a":"b=c"} gives the flag "--fault" and the whole JSON
    // as its value. An argument without a leading "--" is kept whole and then rejected as unknown.
    const bool inline_value = flag.rfind("--", 0) == 0 && equals != std::string::npos;
    if (inline_value) {
      value = flag.substr(equals + 1);
      flag.resize(equals);
    }
    // The lookup uses the name after any split, so "--rate=5" is found as "--rate". An unknown
    // name fails before a value is read, so "--x y" reports only "--x".
    if (std::find(std::begin(kFlags), std::end(kFlags), flag) == std::end(kFlags)) {
      error = "unknown option " + flag;
      return CommandLineResult::kError;
    }
    if (!inline_value) {
      // A known flag given as the last argument, with nothing after it, is an error.
      if (i + 1 >= argc) {
        error = flag + " needs a value";
        return CommandLineResult::kError;
      }
      // The next argument is taken as the value even when it starts with "--": "--root --listen"
      // sets root to "--listen".
      value = argv[++i];
    }
    bool ok = true;
    // Only the numeric branches can set ok to false. String values, even empty ones such as
    // "--listen=", are stored as given.
    if (flag == "--root")
      options.root = value;
    else if (flag == "--listen")
      options.listen = value;
    else if (flag == "--http-port")
      ok = readPort(value, options.http_port);
    else if (flag == "--https-port")
      ok = readPort(value, options.https_port);
    else if (flag == "--untrusted-https-port")
      ok = readPort(value, options.untrusted_https_port);
    else if (flag == "--pki")
      options.pki_dir = value;
    else if (flag == "--ready-file")
      options.ready_file = value;
    else if (flag == "--fault")
      options.faults.push_back(value);
    else if (flag == "--rate")
      ok = readUnsigned(value, UINT64_MAX, options.rate);
    else if (flag == "--signing-salt")
      options.signing_salt = value;
    else if (flag == "--signing-multiplier")
      ok = readUnsigned(value, INT32_MAX, options.signing_multiplier) &&
           options.signing_multiplier > 0;
    if (!ok) {
      // The message repeats the raw value, e.g. "bad value for --http-port: 70000".
      error = "bad value for " + flag + ": " + value;
      return CommandLineResult::kError;
    }
  }
  // Also catches "--root=" with an empty value, since only emptiness is checked.
  if (options.root.empty()) {
    error = "--root is required";
    return CommandLineResult::kError;
  }
  return CommandLineResult::kRun;
}

// The help text, with the fault rule fields from faultRuleHelp spliced in after the rule
// introduction.
std::string usageText() {
  return "Usage: kv-services --root DIR [options]\n"
         "\n"
         "Stand-in for the network services of the installer, on loopback. Serves the files of\n"
         "DIR under /files/<name> (GET, HEAD, single byte ranges) over HTTP, over HTTPS with a\n"
         "certificate of a test CA, and over HTTPS with a certificate outside that CA.\n"
         "\n"
         "Options:\n"
         "  --root DIR                 folder served under /files/ (required)\n"
         "  --listen ADDR              address to listen on (default 127.0.0.1)\n"
         "  --http-port N              HTTP port; 0 (default) picks a free one\n"
         "  --https-port N             HTTPS port, certificate signed by the test CA; 0 = free\n"
         "  --untrusted-https-port N   HTTPS port, self-signed certificate; 0 = free\n"
         "  --pki DIR                  folder of the test PKI: ca.pem, server.pem, "
         "server-key.pem,\n"
         "                             untrusted.pem, untrusted-key.pem (all 0600); made when\n"
         "                             missing, reused when present; default: a temporary folder\n"
         "                             removed at exit\n"
         "  --ready-file FILE          when serving, write the ready line below to FILE\n"
         "                             (atomically); removed at exit\n"
         "  --fault RULEJSON           install a fault rule at start (repeatable)\n"
         "  --rate BYTES               cap every connection at BYTES per second (each answer is\n"
         "                             paced; a rule's \"rate\" can only lower it)\n"
         "  --signing-salt TEXT        salt of the collection endpoint's signature check\n"
         "                             (default: the installer's compiled default)\n"
         "  --signing-multiplier N     multiplier of that check (default: the installer's)\n"
         "  --help                     this text\n"
         "\n"
         "When ready it prints one line to stdout:\n"
         "  {\"http\":P,\"https\":P,\"untrusted_https\":P,\"ca\":\"/path/ca.pem\"}\n"
         "SIGTERM or SIGINT stops it (exit status 0). Usage errors exit 2, start failures 1.\n"
         "\n"
         "Control API (never logged, never faulted):\n"
         "  POST /_control/faults     add a rule (body: RULEJSON)\n"
         "  GET /_control/faults      the rules and how often each was used\n"
         "  DELETE /_control/faults   remove every rule\n"
         "  GET /_control/requests    request log: time, server, method, path, range,\n"
         "                            user_agent, referer, status, bytes_sent, rule (waits up to\n"
         "                            2 s for requests begun before it to be logged)\n"
         "  DELETE /_control/requests clear the request log\n"
         "  POST /_control/reset      remove every rule and clear the request log\n"
         "  GET /_control/collected   bodies the collection endpoint received, with their\n"
         "                            signature verdicts (?min=N waits up to 10 s for N)\n"
         "  DELETE /_control/collected forget them\n"
         "  POST|DELETE /_control/collected/reply  set|clear the endpoint's reply text\n"
         "  POST /_control/download-url/games  register games of the download-URL service\n"
         "                            (body {NAME: DATA}; POST /external/download/getDownLoadUrl\n"
         "                            with {\"appName\":NAME} answers code 200 and DATA, other\n"
         "                            names code 404)\n"
         "  GET|DELETE /_control/download-url  the service's requests and games | forget them\n"
         "  POST|DELETE /_control/download-url/reply  set|clear the service's reply text\n"
         "\n"
         "Game icons: GET /game-icons/icon.png, icon.jpg, icon.gif, icon.webp.\n"
         "\n"
         "A fault rule is a JSON object. The first rule that matches a request and has uses left\n"
         "applies (only that one). Fields:\n" +
         faultRuleHelp() +
         "Example: "
         "{\"path\":\"/files/a.bin\",\"range\":\"present\",\"times\":1,\"reset_after\":65536}\n"
         "\n"
         "Ranges: \"bytes=A-B\", \"bytes=A-\" and \"bytes=-N\" are answered 206 with their exact\n"
         "Content-Range; an unsatisfiable one 416 with \"Content-Range: bytes */SIZE\"; a\n"
         "request for several ranges 200 with the whole file. A Range header the HTTP library\n"
         "cannot parse (e.g. \"bytes=9-2\") is answered 416 without Content-Range.\n";
}

}  // namespace kv_services
