// The device id: a stable text naming this computer across runs and across the emulator
// product's programs, carried by every event and log upload.
//
// getPCIDNew prefers the protected id in the registry value "pcidex" (HKEY_CURRENT_USER
// "Software\kv\qxplayer"); else it takes getPCIDOld's id (the plain "pcid" value, the shared data
// file, the adapter fingerprint, a GUID or random digits, in that order) and stores it protected
// for the next time. The protection (AES key, vector, check positions) comes from the settings
// [device] and is never logged.
//
// Threads: one thread at a time per object (start-up calls it once from the window thread).
#ifndef TELEMETRY_DEVICE_IDENTITY_H_
#define TELEMETRY_DEVICE_IDENTITY_H_

#include <array>
#include <optional>
#include <string>

#include "telemetry/mac_fingerprint.h"

class DeviceIdentity {
 public:
  struct Options {
    // Adapters for the fingerprint; empty: this machine's.
    AdapterSource adapters;
    // The shared data file; empty: the user's configuration folder + "/orlent_tenwhirl.data".
    std::string sharedDataFile;
    // How long to try for the shared data file's cross-process lock before treating the file as
    // absent, in milliseconds.
    unsigned lockWaitMs = 2000;
  };

  DeviceIdentity();
  explicit DeviceIdentity(Options options);

  // The device id (UTF-8); never empty. Computed on the first call, then kept.
  std::string getPCIDNew();
  // The unprotected id from the older sources; never writes anything.
  std::string getPCIDOld();

  // The protected form stored in "pcidex": Base64 of AES-128-CBC(id + its three check
  // characters). Empty when the id is too short to have check characters or encryption failed.
  std::string protectId(const std::string& id) const;
  // The id inside a "pcidex" text; nothing when it does not decode, decrypt or pass the check.
  std::optional<std::string> unprotectId(const std::string& stored) const;

  // At least 30 characters remain after removing every blank.
  static bool isValidDeviceId(const std::string& text);

 private:
  // The candidate from the shared data file, read under the cross-process lock.
  std::optional<std::string> readSharedDataFile() const;

  Options options_;
  std::array<int, 3> checkPositions_{};
  std::string aesKey_;
  std::string aesIv_;
  std::string kept_;
};

#endif  // TELEMETRY_DEVICE_IDENTITY_H_
