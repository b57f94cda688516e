// The program's exit statuses. The console front-end and the window end with exactly one of these;
// scripts and tests tell failure classes apart by them, so the numbers are stable: add new ones at
// the end, never renumber.
#ifndef FLOW_EXIT_STATUS_H_
#define FLOW_EXIT_STATUS_H_

enum ExitStatus : int {
  kExitInstalled = 0,           // installed (or found installed) and the emulator started
  kExitUsage = 2,               // an unknown option or a value that does not parse
  kExitLicenceNotAccepted = 3,  // --accept-license missing in the console
  kExitAlreadyRunning = 4,      // another installer of this user runs; it was asked to come forward
  kExitNoNetwork = 5,           // the environment check found no network
  kExitEmulatorRunning = 6,     // the emulator runs and --kill-running was not given
  kExitUnusableFolder = 7,      // the install folder cannot be used
  kExitNoSpace = 8,             // less than 4096 MiB free and no installation to overwrite
  kExitDownloadFailed = 9,      // every download attempt (and every retry) failed
  kExitPackageDamaged = 10,     // the verified package could not be started as the installer
  kExitInstallerError = 11,     // the installer reported an error number
  kExitInstallTimedOut = 12,    // the installer did not finish, not even after the extra wait
  kExitUnsupportedSystem = 13,  // a 32-bit system for an edition that needs 64 bits
  kExitInterrupted = 14,        // SIGINT or SIGTERM ended the run
  kExitUserClosed = 15,         // the user closed the window before the run ended
  kExitInstallIncomplete = 16,  // the installer ended without success and installed nothing
  kExitEmulatorNotStarted = 17,  // installed, but the emulator could not be started
  kExitChannelUnavailable = 18,  // the installer channel could not be made; nothing was started
  kExitNoTrustedPublisher = 19,  // the settings name no usable trusted publisher list
  kExitGameFailed = 20,     // the emulator is installed and started, but a game of the run is not
  kExitNoHttpLibrary = 21,  // neither HTTP library (libcurl, libsoup 3) could be loaded
};

#endif  // FLOW_EXIT_STATUS_H_
