/*
 * Maps each Outcome both to the process exit status of flow/exit_status.h and to a snake_case name
 * for logs. Each switch names every enumerator, so a new enumerator needs a case in both
 * functions, or it falls to the fallback values at their ends.
 */
#include "flow/outcome.h"

#include "flow/exit_status.h"

int exitStatusFor(Outcome outcome) {
  switch (outcome) {
    // An adopted installation ends here too, so it exits with the same status as a fresh install.
    case Outcome::kEmulatorStarted:
      return kExitInstalled;
    // A run that ended without any decision exits as if the user had closed it, so closing before
    // any step finished is not reported as a failure.
    case Outcome::kUndecided:
    case Outcome::kUserClosed:
      return kExitUserClosed;
    case Outcome::kLicenceNotAccepted:
      return kExitLicenceNotAccepted;
    case Outcome::kUnusableFolder:
      return kExitUnusableFolder;
    case Outcome::kNoSpace:
      return kExitNoSpace;
    case Outcome::kNoTrustedPublisher:
      return kExitNoTrustedPublisher;
    case Outcome::kNoNetwork:
      return kExitNoNetwork;
    case Outcome::kEmulatorRunning:
      return kExitEmulatorRunning;
    case Outcome::kDownloadFailed:
      return kExitDownloadFailed;
    case Outcome::kPackageDamaged:
      return kExitPackageDamaged;
    case Outcome::kInstallIncomplete:
      return kExitInstallIncomplete;
    case Outcome::kInstallerError:
      return kExitInstallerError;
    case Outcome::kInstallTimedOut:
      return kExitInstallTimedOut;
    case Outcome::kUnsupportedSystem:
      return kExitUnsupportedSystem;
    case Outcome::kEmulatorNotStarted:
      return kExitEmulatorNotStarted;
    case Outcome::kGameFailed:
      return kExitGameFailed;
    case Outcome::kInterrupted:
      return kExitInterrupted;
    // A run that could not download for lack of an HTTP library gets its own status, separate from
    // a failed download.
    case Outcome::kNoHttpLibrary:
      return kExitNoHttpLibrary;
  }
  // Reached only for a value outside the enumerators, such as a cast integer, because every case
  // above returns. Such a value exits as user-closed.
  return kExitUserClosed;
}

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kUndecided:
      return "undecided";
    case Outcome::kEmulatorStarted:
      return "emulator_started";
    case Outcome::kUserClosed:
      return "user_closed";
    case Outcome::kLicenceNotAccepted:
      return "licence_not_accepted";
    case Outcome::kUnusableFolder:
      return "unusable_folder";
    case Outcome::kNoSpace:
      return "no_space";
    case Outcome::kNoTrustedPublisher:
      return "no_trusted_publisher";
    case Outcome::kNoNetwork:
      return "no_network";
    case Outcome::kEmulatorRunning:
      return "emulator_running";
    case Outcome::kDownloadFailed:
      return "download_failed";
    case Outcome::kPackageDamaged:
      return "package_damaged";
    case Outcome::kInstallIncomplete:
      return "install_incomplete";
    case Outcome::kInstallerError:
      return "installer_error";
    case Outcome::kInstallTimedOut:
      return "install_timed_out";
    case Outcome::kUnsupportedSystem:
      return "unsupported_system";
    case Outcome::kEmulatorNotStarted:
      return "emulator_not_started";
    case Outcome::kGameFailed:
      return "game_failed";
    case Outcome::kInterrupted:
      return "interrupted";
    case Outcome::kNoHttpLibrary:
      return "no_http_library";
  }
  // The same fallback for names: an out-of-range value logs as "?" rather than returning a null
  // pointer.
  return "?";
}
