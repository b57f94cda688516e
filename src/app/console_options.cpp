#include "app/console_options.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Splits "--name=value" into name and value; `hasValue` tells "--name=" from "--name".
std::string optionName(const std::string& arg, std::string& value, bool& hasValue) {
  const std::size_t equals = arg.find('=');
  hasValue = equals != std::string::npos;
  value = hasValue ? arg.substr(equals + 1) : std::string();
  return hasValue ? arg.substr(0, equals) : arg;
}

bool parseRetries(const std::string& text, int& retries) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || value > kMaxRetries)
    return false;
  retries = static_cast<int>(value);
  return true;
}

}  // namespace

bool parseConsoleOptions(const std::vector<std::string>& args,
                         ConsoleOptions& options,
                         std::string& error) {
  std::string launch;
  auto addLaunch = [&launch](const std::string& arg) {
    if (!launch.empty())
      launch += ' ';
    launch += arg;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.rfind("--", 0) != 0) {
      addLaunch(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    const std::string name = optionName(arg, value, hasValue);
    // Options that take a value accept it joined by '=' or as the next argument.
    auto takeValue = [&]() -> bool {
      if (hasValue)
        return true;
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    auto noValue = [&]() -> bool {
      if (hasValue)
        error = name + " takes no value";
      return !hasValue;
    };

    if (name == "--help") {
      if (!noValue())
        return false;
      options.help = true;
    } else if (name == "--version") {
      if (!noValue())
        return false;
      options.version = true;
    } else if (name == "--unattended") {
      if (!noValue())
        return false;
      options.unattended = true;
    } else if (name == "--accept-license") {
      if (!noValue())
        return false;
      options.acceptLicense = true;
    } else if (name == "--kill-running") {
      if (!noValue())
        return false;
      options.killRunning = true;
    } else if (name == "--path") {
      if (!takeValue())
        return false;
      if (value.empty()) {
        error = "--path needs a folder";
        return false;
      }
      options.hasPath = true;
      options.path = value;
    } else if (name == "--retries") {
      if (!takeValue())
        return false;
      if (!parseRetries(value, options.retries)) {
        error = "--retries needs a whole number from 0 to " + std::to_string(kMaxRetries);
        return false;
      }
    } else if (name == "--click-id") {
      if (!takeValue())
        return false;
      options.clickId = value;
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  options.launchCommandLine = launch;
  return true;
}

std::string consoleUsage() {
  return "usage: <installer> [options] [apkurl=URL|name=NAME|package=PACKAGE]\n"
         "\n"
         "Installs the Korvane emulator. The edition and the channel come from the program's own\n"
         "file name (for example korvane9_406.run); arguments that are not options form the\n"
         "launch command line (a game package to bring along).\n"
         "\n"
         "Options:\n"
         "  --help              show this text and exit\n"
         "  --version           print the build label and exit\n"
         "  --unattended        run in the console, without the window\n"
         "  --accept-license    accept the licence agreement (the console refuses to install\n"
         "                      without it)\n"
         "  --path DIR          install into DIR (the product folder is appended as the folder\n"
         "                      chooser does: DIR/kvqcdrop/Korvane9/)\n"
         "  --kill-running      stop a running emulator instead of giving up\n"
         "  --retries N         retry a failed download N more times (0 to 100, default 0)\n"
         "  --click-id ID       the advertisement click id for the conversion report\n"
         "  --                  end of options; the rest is launch command line\n"
         "\n"
         "Exit status:\n"
         "   0  installed (or already installed) and the emulator started\n"
         "   2  bad option\n"
         "   3  the licence was not accepted (--accept-license)\n"
         "   4  another installer is running; it was brought forward\n"
         "   5  no network\n"
         "   6  the emulator is running (use --kill-running)\n"
         "   7  the install folder cannot be used\n"
         "   8  less than 4096 MiB free in the install folder\n"
         "   9  the download failed (the browser download address is printed)\n"
         "  10  the downloaded installer could not be started\n"
         "  11  the installer reported an error number\n"
         "  12  the installer did not finish in time\n"
         "  13  the system is 32-bit and the edition needs 64 bits\n"
         "  14  interrupted (SIGINT or SIGTERM)\n"
         "  15  the window was closed before the run ended\n"
         "  16  the installer ended without installing the emulator\n"
         "  17  installed, but the emulator could not be started\n"
         "  18  the installer channel could not be made (see the message); nothing was started\n"
         "  19  no trusted publisher to verify the package with; nothing was downloaded\n"
         "  20  the emulator is installed and started, but a game package of the run was not\n"
         "      installed (download, package or console tool failed; see the message)\n"
         "\n"
         "Environment: KV_SETTINGS names the settings file (default: settings.ini beside the\n"
         "program); with DISPLAY set (and without --unattended) the installer opens its window.\n";
}
