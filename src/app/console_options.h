// The program's own options, read with GLib's option parser: "--name value", "--name=value" and
// "-h". The remaining arguments, joined by one blank, are the launch command line the model reads
// ("apkurl=...|name=..."). "--" ends the options: everything after it is launch text.
#ifndef APP_CONSOLE_OPTIONS_H_
#define APP_CONSOLE_OPTIONS_H_

#include <string>
#include <vector>

struct ConsoleOptions {
  bool help = false;
  bool version = false;
  bool unattended = false;
  bool acceptLicense = false;
  bool killRunning = false;
  bool hasPath = false;
  std::string path;  // as given
  int retries = 0;   // automatic download retries after every attempt failed
  std::string clickId;
  std::string launchCommandLine;  // empty when nothing was left
};

// Upper bound of --retries: each retry may run four full download attempts.
inline constexpr int kMaxRetries = 100;

// Reads `args` (without the program name). False with a one-line reason in `error`, in the
// console's language, for an unknown option, a missing value, a value given to an option that
// takes none or a value out of range.
bool parseConsoleOptions(const std::vector<std::string>& args,
                         ConsoleOptions& options,
                         std::string& error);

// The line that follows an option error: where the full list of options is.
std::string consoleUsageHint(const std::string& programName);

// The --help text: every option, the exit statuses and the environment the program reads.
std::string consoleUsage();

#endif  // APP_CONSOLE_OPTIONS_H_
