// The demo offline installer of the emulator. Started as the online installer starts it:
//
//   <package> -silence -downloader -openid=<id> -path=<install folder>
//
// it lays out the install folder with the "qxplayer.exe" and "qxconsole.exe" stand-ins (copies
// of its own program), writes "InstallDir" (the folder without its trailing '/') under
// HKEY_CURRENT_USER "Software\kvqcdrop\Korvane9" and HKEY_LOCAL_MACHINE
// "Software\kvqcdrop\korvane9", and, with -downloader, reports progress and the outcome over the
// channel "{2266E930-7040-4A6B-B7C8-E44663785cdd}". A missing channel does not stop the install.
//
// Test switches, given on the command line or in $KV_DEMO_INSTALLER (parsed with shell quoting
// rules, taken after the command line):
//   --error=N     report error N after the first progress, lay out nothing, exit 1
//   --hang        report the first progress, then never end
//   --crash       report the first progress, then die of SIGABRT
//   --delay-ms=N  wait N ms before installing (a slow disk)
//   --silent-exit install, but exit 0 without reporting success
//   --empty-exit  report the first progress, then exit 0 having laid out nothing
//   --broken-player  lay out a player without execute permission
//   --channel=C   post to channel C instead of the installer channel
// Every start is recorded (demo_record.h; default file "<install
// folder>demo_installer_started.txt"). Exit status: 0 installed, 1 failed, 2 bad arguments.
#ifndef DEMO_PRODUCT_DEMO_INSTALLER_H_
#define DEMO_PRODUCT_DEMO_INSTALLER_H_

#include <optional>
#include <string>
#include <vector>

namespace demo_product {

inline constexpr char kInstallerChannel[] = "{2266E930-7040-4A6B-B7C8-E44663785cdd}";

enum InstallerMessage : unsigned {
  kInstallError = 11124,     // wParam: the error number
  kInstallSuccess = 11125,   // wParam 0
  kInstallProgress = 11126,  // wParam: percent
};

struct InstallerOptions {
  bool silence = false;
  bool downloader = false;
  std::string openid;
  std::string installPath;  // as given; empty when missing
  std::optional<unsigned> errorNumber;
  bool hang = false;
  bool crash = false;
  // Ends with status 0 without reporting success (having laid out the emulator or not).
  bool silentExit = false;
  bool emptyExit = false;
  // Lays out a player that cannot be started (no execute permission).
  bool brokenPlayer = false;
  long delayMs = 0;
  std::string channel = kInstallerChannel;
};

// Reads the arguments (without the program name). False with a reason on stderr for a value
// that does not parse; unknown arguments are noted and ignored, as installers tend to do.
bool parseInstallerOptions(const std::vector<std::string>& args, InstallerOptions& options);

// Runs the install; `self` is the program to copy as the stand-ins. Returns the exit status.
int runDemoInstaller(const std::string& self, const std::vector<std::string>& args);

}  // namespace demo_product

#endif  // DEMO_PRODUCT_DEMO_INSTALLER_H_
