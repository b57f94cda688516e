/*
 * Finds a device id for this user and keeps it in the object. getPCIDNew returns the kept id, else
 * the AES-protected copy under the registry value "pcidex", else getPCIDOld's answer, which it
 * then stores protected. getPCIDOld tries the plain registry value "pcid", then a UTF-16LE file
 * read under a named lock, then an adapter fingerprint, a GUID and last 32 time-seeded digits.
 * protectId appends three check characters before encrypting; unprotectId checks them after
 * decrypting.
 */
#include "telemetry/device_identity.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.h"
#include "system/locked_file.h"
#include "system/named_mutex.h"
#include "system/reg_key.h"
#include "system/settings.h"
#include "system/ufile.h"
#include "system/usystem.h"
#include "telemetry/aes_utils.h"
#include "telemetry/text_codec.h"

namespace {

constexpr char kRegistryKey[] = "Software\\kv\\qxplayer";
constexpr char kSharedDataName[] = "orlent_tenwhirl.data";
constexpr char kSharedDataLock[] = "{0FD6A4D5-64F8-4417-8717-FDCFAC4728AE}";
constexpr std::size_t kSharedDataMaxBytes = 128;
// Only the first kSharedDataMaxBytes count, though the other programs may keep more after them;
// a file beyond this bound is not theirs.
constexpr std::size_t kSharedDataFileMaxBytes = 64 * 1024;
constexpr std::size_t kSharedDataMinBytes = 31;
constexpr auto kLockPause = std::chrono::milliseconds(10);

// The key is 15 characters and their terminating zero byte.
std::string keyBytes(const std::string& text) {
  std::string key = text;
  key.push_back('\0');
  return key;
}

// UTF-16LE code units up to the first zero unit, as UTF-8; unpaired surrogates become U+FFFD.
std::string utf16leToUtf8(const std::string& bytes) {
  std::vector<char32_t> units;
  // A trailing odd byte is ignored, and reading stops at the first zero unit.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = static_cast<unsigned char>(bytes[i]) |
                          (static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    if (unit == 0)
      break;
    units.push_back(unit);
  }
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code = units[i];
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x1F600, written as the
    // four bytes F0 9F 98 80.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

std::string randomDigits() {
  // Seeded with the current second, so two calls within the same second give the same 32 digits.
  std::mt19937 generator(static_cast<std::mt19937::result_type>(std::time(nullptr)));
  std::string digits;
  for (int i = 0; i < 32; ++i)
    digits += static_cast<char>('0' + generator() % 10);
  return digits;
}

}  // namespace

DeviceIdentity::DeviceIdentity() : DeviceIdentity(Options{}) {}

DeviceIdentity::DeviceIdentity(Options options) : options_(std::move(options)) {
  const utility::Settings& settings = utility::Settings::instance();
  aesKey_ = keyBytes(settings.getString("device", "aes_key"));
  aesIv_ = settings.getString("device", "aes_iv");
  // Positions missing from the setting leave those entries of checkPositions_ as they were; extra
  // ones are ignored.
  const std::vector<int> positions = settings.getIntList("device", "check_positions");
  // The settings' form check guarantees three ascending positions below 21.
  for (std::size_t i = 0; i < checkPositions_.size() && i < positions.size(); ++i)
    checkPositions_[i] = positions[i];
  if (!options_.adapters)
    options_.adapters = systemAdapters;
  // Without a configuration folder the file name stays empty and readSharedDataFile returns
  // nothing at once.
  if (options_.sharedDataFile.empty()) {
    const std::string folder = utility::ufile::getAppDataDir();
    if (!folder.empty())
      options_.sharedDataFile = folder + kSharedDataName;
  }
}

// Only spaces and tabs are left out of the count, so any 30 other characters pass, such as a
// 32-digit string.
bool DeviceIdentity::isValidDeviceId(const std::string& text) {
  std::size_t kept = 0;
  for (char c : text) {
    if (c != ' ' && c != '\t')
      ++kept;
  }
  return kept >= 30;
}

std::string DeviceIdentity::protectId(const std::string& id) const {
  // The id must reach past the last check position, the largest, or no protected copy is made.
  if (id.size() <= static_cast<std::size_t>(checkPositions_.back()))
    return {};
  std::string plain = id;
  // With positions 2, 5 and 9 and the id "ABCDEFGHIJ...", the encrypted text is the id followed by
  // "CFJ".
  for (int position : checkPositions_)
    plain += id[static_cast<std::size_t>(position)];
  std::string cipher;
  const AESUtils aes(aesKey_, aesIv_);
  if (aes.aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), cipher) !=
      1) {
    return {};
  }
  return text_codec::base64Encode(cipher);
}

std::optional<std::string> DeviceIdentity::unprotectId(const std::string& stored) const {
  const std::optional<std::string> cipher = text_codec::base64Decode(stored);
  if (!cipher)
    return std::nullopt;
  std::string plain;
  const AESUtils aes(aesKey_, aesIv_);
  // A bad padding leaves the text unstripped; the check characters then reject it.
  aes.aes_decrypt(reinterpret_cast<const unsigned char*>(cipher->data()), cipher->size(), plain);
  // The length test also keeps every check position, all below 21, inside the text; the last three
  // characters must then equal those at the check positions.
  if (plain.size() <= 30)
    return std::nullopt;
  const std::size_t idLength = plain.size() - 3;
  for (std::size_t i = 0; i < checkPositions_.size(); ++i) {
    if (plain[idLength + i] != plain[static_cast<std::size_t>(checkPositions_[i])])
      return std::nullopt;
  }
  plain.resize(idLength);
  return plain;
}

std::string DeviceIdentity::getPCIDNew() {
  // The first id found is kept for the life of the object, so later calls neither read nor write
  // the registry.
  if (!kept_.empty())
    return kept_;
  utility::RegKey key;
  std::string stored;
  const long opened = key.RegRegOpen(utility::HKEY_CURRENT_USER, kRegistryKey,
                                     utility::KEY_READ | utility::KEY_WOW64_64KEY);
  if (opened != utility::ERROR_SUCCESS) {
    KV_LOG("read pcmac from  user reg error %d", static_cast<int>(opened));
  } else {
    key.RegRead("pcidex", stored);
  }
  key.Close();
  // A stored value that fails decoding, decryption or the check falls through and is replaced
  // below.
  if (!stored.empty()) {
    if (std::optional<std::string> id = unprotectId(stored)) {
      kept_ = std::move(*id);
      return kept_;
    }
  }

  std::string id = getPCIDOld();
  const std::string protectedId = protectId(id);
  // Written only when protection succeeded; the id is kept and returned even when the write fails.
  if (!protectedId.empty() &&
      key.RegCreate(utility::HKEY_CURRENT_USER, kRegistryKey) == utility::ERROR_SUCCESS) {
    key.RegWrite("pcidex", protectedId);
  }
  kept_ = std::move(id);
  return kept_;
}

std::string DeviceIdentity::getPCIDOld() {
  utility::RegKey key;
  const long opened = key.RegRegOpen(utility::HKEY_CURRENT_USER, kRegistryKey,
                                     utility::KEY_READ | utility::KEY_WOW64_64KEY);
  if (opened != utility::ERROR_SUCCESS) {
    KV_LOG("read rcmac from  user reg error %d", static_cast<int>(opened));
  } else {
    std::string plain;
    if (key.RegRead("pcid", plain) == utility::ERROR_SUCCESS && isValidDeviceId(plain))
      return plain;
  }

  if (std::optional<std::string> candidate = readSharedDataFile())
    return *candidate;

  // randomDigits runs only when the fingerprint is non-empty but too short for isValidDeviceId, or
  // when newGuidText returned empty after getrandom failed; a GUID text of 36 characters passes
  // the check.
  std::string id = macFingerprint(options_.adapters);
  if (id.empty())
    id = utility::usystem::newGuidText();
  if (!isValidDeviceId(id))
    id = randomDigits();
  return id;
}

std::optional<std::string> DeviceIdentity::readSharedDataFile() const {
  if (options_.sharedDataFile.empty())
    return std::nullopt;
  // Another program of the product may be writing the file; it holds the same lock meanwhile.
  std::unique_ptr<utility::usystem::NamedMutex> lock;
  // The lock is retried every 10 ms until lockWaitMs have passed; a mutex that was created but
  // does not own the name counts as busy.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.lockWaitMs);
  while (true) {
    lock = utility::usystem::createNamedMutex(kSharedDataLock, true, false);
    if (lock && lock->ownsName())
      break;
    lock.reset();
    if (std::chrono::steady_clock::now() >= deadline) {
      KV_LOG("shared data lock busy, file skipped");
      return std::nullopt;
    }
    std::this_thread::sleep_for(kLockPause);
  }

  utility::FileContent file =
      utility::readFileBounded(options_.sharedDataFile, kSharedDataFileMaxBytes);
  if (file.error != 0)
    return std::nullopt;
  std::string bytes = std::move(file.content);
  // Only the first 128 bytes, at most 64 UTF-16 units, are converted, and a file under 31 bytes is
  // refused; the lock stays held until the function returns.
  if (bytes.size() > kSharedDataMaxBytes)
    bytes.resize(kSharedDataMaxBytes);
  if (bytes.size() < kSharedDataMinBytes)
    return std::nullopt;
  // The file is UTF-16LE; a valid id is at least 30 characters, so it can carry check characters.
  std::string candidate = utf16leToUtf8(bytes);
  if (!isValidDeviceId(candidate))
    return std::nullopt;
  return candidate;
}
