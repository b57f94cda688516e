// How a run ended: one value, decided by the install flow and mapped to the process's exit status
// in one place, whichever front-end showed the run.
#ifndef FLOW_OUTCOME_H_
#define FLOW_OUTCOME_H_

enum class Outcome {
  kUndecided,           // nothing has ended the run (the user closed it before)
  kEmulatorStarted,     // installed (or adopted) and the emulator started
  kUserClosed,          // the user chose to quit
  kLicenceNotAccepted,  // the licence was not accepted
  kUnusableFolder,      // the install folder cannot be used (or is a system folder)
  kNoSpace,             // less than 4096 MiB free and no installation to overwrite
  kNoTrustedPublisher,  // no package could pass its signature check
  kNoNetwork,           // the user gave up after the network notice
  kEmulatorRunning,     // the user would not have the running emulator closed
  kDownloadFailed,      // the user gave up after a failed download
  kPackageDamaged,      // the downloaded installer could not be started
  kInstallIncomplete,   // the installer ended without success and installed nothing
  kInstallerError,      // the installer reported an error number
  kInstallTimedOut,     // the user gave up waiting for a slow installer
  kUnsupportedSystem,   // 32-bit system, edition needs 64 bits
  kEmulatorNotStarted,  // installed, but the emulator could not be started
  kGameFailed,          // the emulator is installed and started, a game of the run is not
  kInterrupted,         // a signal ended the run
  kNoHttpLibrary,       // nothing could be downloaded: neither HTTP library is installed
};

// The exit status of flow/exit_status.h.
int exitStatusFor(Outcome outcome);
// "emulator_started", ...: for logs and test names.
const char* outcomeName(Outcome outcome);

#endif  // FLOW_OUTCOME_H_
