/*
 * Runs the demo offline installer. Switches come from the command line and then from
 * $KV_DEMO_INSTALLER. After the absolute install path is checked, the steps run in a fixed order:
 * create the folder, record the start, honour the failure switches, copy its own program twice,
 * then write InstallDir under the per-user key and then the machine-wide key. A Reporter posts
 * progress at 0, 40, 80 and 100 percent, plus 10 before an injected error, but only when
 * -downloader was given. Each failed layout step posts the layout-failed code and returns 1; bad
 * arguments return 2.
 */
#include "demo_installer.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "demo_record.h"
#include "system/file_handle.h"
#include "system/reg_key.h"
#include "system/ufile.h"
#include "system/window_ipc.h"

namespace demo_product {

namespace {

// What an install that could not finish reports: the usual "fatal error during installation".
constexpr unsigned kLayoutFailed = 1603;

// Accepts only a whole, non-negative base-10 number: "12" gives 12, while "", "-1", "12x" and a
// value past the range of long give false and leave `value` untouched.
bool parseNumber(const std::string& text, long& value) {
  if (text.empty())
    return false;
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < 0)
    return false;
  value = parsed;
  return true;
}

// On a match `rest` receives what follows the prefix, e.g. "-path=/opt/x" with "-path=" gives
// "/opt/x"; otherwise `rest` is left as it was.
bool startsWith(const std::string& text, const char* prefix, std::string& rest) {
  size_t n = std::strlen(prefix);
  if (text.compare(0, n, prefix) != 0)
    return false;
  rest = text.substr(n);
  return true;
}

std::vector<std::string> environmentSwitches() {
  const char* text = std::getenv("KV_DEMO_INSTALLER");
  std::vector<std::string> out;
  // An unset or empty variable adds no switches; a string that does not parse is reported and also
  // adds none.
  if (text == nullptr || *text == '\0')
    return out;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(text, nullptr, &argv, nullptr)) {
    std::fprintf(stderr, "demo installer: KV_DEMO_INSTALLER does not parse\n");
    return out;
  }
  for (gchar** arg = argv; *arg != nullptr; ++arg)
    out.emplace_back(*arg);
  g_strfreev(argv);
  return out;
}

void sleepMilliseconds(long ms) {
  // For example, 1500 ms becomes {1 s, 500000000 ns}. nanosleep writes the unslept time back into
  // `left`, so a sleep interrupted by a signal resumes with only the remainder.
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Copies the program into the install folder under `name`, executable, replacing an old copy
// only once the new one is complete.
bool copyProgram(const std::string& self, const std::string& target) {
  FileHandle in;
  FileHandle out;
  const std::string part = target + ".part";
  if (!in.openForRead(self) || !out.create(part))
    return false;
  char buffer[1 << 16];
  // The loop ends when read returns 0, i.e. at the end of the source.
  for (size_t got; (got = in.read(buffer, sizeof(buffer))) > 0;) {
    if (!out.write(buffer, got))
      return false;
  }
  // The mode is set through the still-open descriptor, so the file is already executable when the
  // rename makes it visible under the target name.
  bool ok = fchmod(out.fd(), 0755) == 0;
  out.close();
  return ok && std::rename(part.c_str(), target.c_str()) == 0;
}

bool writeInstallDir(utility::RootKey root, const char* key, const std::string& folder) {
  utility::RegKey reg;
  return reg.RegCreate(root, key) == utility::ERROR_SUCCESS &&
         reg.RegWrite("InstallDir", folder) == utility::ERROR_SUCCESS;
}

class Reporter {
 public:
  explicit Reporter(const InstallerOptions& options) {
    // Without -downloader no channel is opened, `open_` stays false and every post does nothing.
    if (!options.downloader)
      return;
    open_ = channel_.open(options.channel);
    if (!open_)
      std::fprintf(stderr, "demo installer: no channel %s\n", options.channel.c_str());
  }
  void post(InstallerMessage message, unsigned wParam) {
    if (open_ && !channel_.postMessage(message, wParam, 0)) {
      std::fprintf(stderr, "demo installer: message %u was not delivered\n", message);
    }
  }

 private:
  utility::WindowIPC channel_;
  bool open_ = false;
};

}  // namespace

// Switches are applied in order, so a later one overwrites an earlier value. Unknown switches are
// only noted; only a bad --error or --delay-ms value makes this return false.
bool parseInstallerOptions(const std::vector<std::string>& args, InstallerOptions& options) {
  for (const std::string& arg : args) {
    std::string value;
    long number = 0;
    if (arg == "-silence") {
      options.silence = true;
    } else if (arg == "-downloader") {
      options.downloader = true;
    } else if (startsWith(arg, "-openid=", value)) {
      options.openid = value;
    } else if (startsWith(arg, "-path=", value)) {
      options.installPath = value;
    } else if (startsWith(arg, "--error=", value)) {
      // The cap keeps the value within unsigned before the cast below.
      if (!parseNumber(value, number) || number > 0xffffffffL) {
        std::fprintf(stderr, "demo installer: bad error number %s\n", value.c_str());
        return false;
      }
      options.errorNumber = static_cast<unsigned>(number);
    } else if (arg == "--hang") {
      options.hang = true;
    } else if (arg == "--crash") {
      options.crash = true;
    } else if (arg == "--silent-exit") {
      options.silentExit = true;
    } else if (arg == "--empty-exit") {
      options.emptyExit = true;
    } else if (arg == "--broken-player") {
      options.brokenPlayer = true;
    } else if (startsWith(arg, "--delay-ms=", value)) {
      if (!parseNumber(value, number)) {
        std::fprintf(stderr, "demo installer: bad delay %s\n", value.c_str());
        return false;
      }
      options.delayMs = number;
    } else if (startsWith(arg, "--channel=", value) && !value.empty()) {
      options.channel = value;
    } else {
      std::fprintf(stderr, "demo installer: ignoring %s\n", arg.c_str());
    }
  }
  return true;
}

int runDemoInstaller(const std::string& self, const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  // Environment switches go after the command line, so they win wherever both set the same option.
  for (std::string& extra : environmentSwitches())
    all.push_back(std::move(extra));
  InstallerOptions options;
  if (!parseInstallerOptions(all, options))
    return 2;
  if (options.installPath.empty() || options.installPath.front() != '/') {
    std::fprintf(stderr, "demo installer: -path=<absolute folder> is required\n");
    return 2;
  }
  std::string folder = options.installPath;
  // A trailing '/' lets file names be appended directly, e.g. "/opt/emu" becomes "/opt/emu/".
  if (folder.back() != '/')
    folder += '/';

  Reporter reporter(options);
  reporter.post(kInstallProgress, 0);
  if (!utility::ufile::makeDir(folder)) {
    reporter.post(kInstallError, kLayoutFailed);
    return 1;
  }
  // Only the command-line arguments are recorded, not the switches taken from the environment.
  appendRecord(recordPath(folder + "demo_installer_started.txt"), "demo_installer", args);

  if (options.crash) {
    // A zero core limit makes the abort leave no core file behind.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
  }
  if (options.hang) {
    for (;;)
      pause();
  }
  // This tests whether the optional holds a value, so --error=0 still reports error 0 and exits 1.
  if (options.errorNumber) {
    reporter.post(kInstallProgress, 10);
    reporter.post(kInstallError, *options.errorNumber);
    return 1;
  }
  if (options.emptyExit)
    return 0;
  sleepMilliseconds(options.delayMs);

  // Drops the trailing '/', e.g. "/opt/emu/" becomes "/opt/emu"; a folder of just "/" is kept as
  // is.
  const std::string installDir = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
  if (!copyProgram(self, folder + "qxplayer.exe")) {
    reporter.post(kInstallError, kLayoutFailed);
    return 1;
  }
  // The execute bits are removed only after the player copy succeeded; a failed chmod counts as a
  // layout failure.
  if (options.brokenPlayer && chmod((folder + "qxplayer.exe").c_str(), 0644) != 0) {
    reporter.post(kInstallError, kLayoutFailed);
    return 1;
  }
  reporter.post(kInstallProgress, 40);
  if (!copyProgram(self, folder + "qxconsole.exe")) {
    reporter.post(kInstallError, kLayoutFailed);
    return 1;
  }
  reporter.post(kInstallProgress, 80);
  if (!writeInstallDir(utility::HKEY_CURRENT_USER, "Software\\kvqcdrop\\Korvane9", installDir)) {
    reporter.post(kInstallError, kLayoutFailed);
    return 1;
  }
  // The machine-wide key needs rights a user install may lack; the per-user key suffices then.
  if (!writeInstallDir(utility::HKEY_LOCAL_MACHINE, "Software\\kvqcdrop\\korvane9", installDir)) {
    std::fprintf(stderr, "demo installer: machine-wide InstallDir not written\n");
  }
  reporter.post(kInstallProgress, 100);
  if (!options.silentExit)
    reporter.post(kInstallSuccess, 0);
  return 0;
}

}  // namespace demo_product
