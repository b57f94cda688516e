/*
 * Tests the device identity pieces: macFingerprint over an injected adapter list, the id validity
 * rule, AESUtils against a known AES-128-CBC vector, and DeviceIdentity's storage and lookup of
 * ids. The DeviceIdentity tests point the HKCU registry emulation at an ini file in a temp folder
 * through KV_REGISTRY_HKCU. They give each identity the same shared data file in that folder, so
 * what one identity writes is seen by the next one built. getPCIDNew keeps its protected id under
 * "pcidex", while getPCIDOld tries the plain "pcid" value, then the shared file, then the
 * fingerprint.
 */
#include "telemetry/device_identity.h"

#include <stdlib.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/private_runtime_dir.h"
#include "support/temp_dir.h"
#include "system/named_mutex.h"
#include "system/reg_key.h"
#include "system/settings.h"
#include "telemetry/aes_utils.h"
#include "telemetry/mac_fingerprint.h"
#include "telemetry/text_codec.h"

namespace {

// Registry path under HKEY_CURRENT_USER where writeValue and readValue put and find "pcid" and
// "pcidex".
constexpr char kKey[] = "Software\\kv\\qxplayer";

NetAdapter adapter(const std::string& name, std::vector<std::uint8_t> address, bool lo = false) {
  return NetAdapter{name, std::move(address), lo};
}

// The lambda captures its own copy of the list, so the source outlives the caller's vector and
// gives the same adapters on every call.
AdapterSource fixed(std::vector<NetAdapter> adapters) {
  return [adapters] { return adapters; };
}

const NetAdapter kEth0 = adapter("eth0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
const NetAdapter kWlan0 = adapter("wlan0", {0xf0, 0x0d, 0xca, 0xfe, 0x00, 0x01});

TEST(MacFingerprintTest, AdaptersGiveTheirDigest) {
  const NetAdapter loopback = adapter("lo", {0, 0, 0, 0, 0, 0}, true);
  const NetAdapter zero = adapter("dummy0", {0, 0, 0, 0, 0, 0});
  const NetAdapter tunnel = adapter("tun0", {});
  // The digest input is each address in uppercase hex, joined by '|'; one usable adapter gives the
  // bare 32-character MD5, more give a count and a dash in front.
  const std::string one = text_codec::md5Hex("001A2B3C4D5E");
  const std::string two = "2-" + text_codec::md5Hex("001A2B3C4D5E|F00DCAFE0001");
  // Loopback, all-zero and empty addresses are skipped, adapter order does not change the result,
  // duplicates are kept and counted, and no usable adapter gives an empty string.
  struct Case {
    std::vector<NetAdapter> adapters;
    std::string expected;
  } cases[] = {
      {{kEth0}, one},
      {{loopback, kEth0, zero, tunnel}, one},
      {{kEth0, kWlan0}, two},
      {{kWlan0, kEth0}, two},
      {{kEth0, kEth0, kWlan0}, "3-" + text_codec::md5Hex("001A2B3C4D5E|001A2B3C4D5E|F00DCAFE0001")},
      {{loopback, zero}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(macFingerprint(fixed(c.adapters)), c.expected) << c.adapters.size();
  // 32 hex characters for the bare digest, and two more for the "2-" prefix.
  EXPECT_EQ(one.size(), 32u);
  EXPECT_EQ(two.size(), 34u);
}

TEST(MacFingerprintTest, SystemAdaptersReadTheirAttributes) {
  // Every network namespace has its loopback device.
  bool sawLoopback = false;
  // systemAdapters reads the real adapters, so only the loopback device has attributes known in
  // advance.
  for (const NetAdapter& a : systemAdapters()) {
    if (a.name != "lo")
      continue;
    sawLoopback = true;
    EXPECT_TRUE(a.loopback);
    EXPECT_EQ(a.address, std::vector<std::uint8_t>(6, 0));
  }
  EXPECT_TRUE(sawLoopback);
}

TEST(DeviceIdTest, ValidNeedsThirtyCharactersBesidesBlanks) {
  // Blanks don't count: 29 letters plus three spaces are still too short, while 30 letters split
  // by spaces pass.
  EXPECT_TRUE(DeviceIdentity::isValidDeviceId(std::string(30, 'a')));
  EXPECT_FALSE(DeviceIdentity::isValidDeviceId(std::string(29, 'a')));
  EXPECT_FALSE(DeviceIdentity::isValidDeviceId(std::string(29, 'a') + "   "));
  EXPECT_TRUE(
      DeviceIdentity::isValidDeviceId(" " + std::string(15, 'a') + " " + std::string(15, 'b')));
}

// The published AES-128-CBC example (NIST SP 800-38A F.2.1), followed by our full padding block.
TEST(AesUtilsTest, MatchesTheStandardAndChecksPadding) {
  // Turns a hex string into raw bytes, two digits per byte.
  auto hex = [](const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2)
      bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
  };
  const AESUtils aes(hex("2b7e151628aed2a6abf7158809cf4f3c"),
                     hex("000102030405060708090a0b0c0d0e0f"));
  const std::string plain = hex("6bc1bee22e409f96e93d7e117393172a");
  std::string cipher;
  ASSERT_EQ(
      aes.aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), cipher),
      1);
  // A 16-byte input gains a whole padding block, so the output is 32 bytes and only its first
  // block is the published ciphertext.
  ASSERT_EQ(cipher.size(), 32u);
  EXPECT_EQ(cipher.substr(0, 16), hex("7649abac8119b246cee98e9b12e9197d"));

  std::string back;
  // Decryption reports success as 0, while encryption reports it as 1.
  EXPECT_EQ(
      aes.aes_decrypt(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(), back),
      0);
  EXPECT_EQ(back, plain);

  // Without its padding block the last byte of the plaintext (0x2a) is no padding length.
  EXPECT_EQ(aes.aes_decrypt(reinterpret_cast<const unsigned char*>(cipher.data()), 16, back), -1);
  // After the padding failure, back still equals the earlier plaintext, so only the return value
  // shows that the call failed.
  EXPECT_EQ(back, plain);

  // A ten-byte key is refused with 0, as is a null input of length zero.
  const AESUtils shortKey("0123456789", hex("000102030405060708090a0b0c0d0e0f"));
  EXPECT_EQ(shortKey.aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                 cipher),
            0);
  EXPECT_EQ(aes.aes_encrypt(nullptr, 0, cipher), 0);
}

class DeviceIdentityTest : public ::testing::Test {
 protected:
  // The shared file's lock is a named mutex: a private runtime folder keeps it away from every
  // other test and installer of this user.
  testing_support::PrivateRuntimeDir runtime_;
  // Overwrite flag 1 replaces any inherited value; TearDown removes the variable so no later test
  // reads this temp ini.
  void SetUp() override {
    setenv("KV_REGISTRY_HKCU", dir_.file("HKEY_CURRENT_USER.ini").c_str(), 1);
  }
  void TearDown() override { unsetenv("KV_REGISTRY_HKCU"); }

  // Each call builds a fresh DeviceIdentity, so a test can model separate runs that share only the
  // ini and the data file; lockWaitMs bounds the wait for the shared file's lock.
  DeviceIdentity identity(std::vector<NetAdapter> adapters, unsigned lockWaitMs = 2000) {
    return DeviceIdentity(DeviceIdentity::Options{fixed(std::move(adapters)),
                                                  dir_.file("orlent_tenwhirl.data"), lockWaitMs});
  }

  void writeValue(const char* name, const std::string& value) {
    utility::RegKey key;
    // ASSERT in a void helper returns from the helper only; the test goes on.
    ASSERT_EQ(key.RegCreate(utility::HKEY_CURRENT_USER, kKey), utility::ERROR_SUCCESS);
    ASSERT_EQ(key.RegWrite(name, value), utility::ERROR_SUCCESS);
  }
  // An unopenable key gives an empty string, which the tests read as nothing stored.
  std::string readValue(const char* name) {
    utility::RegKey key;
    std::string value;
    if (key.RegRegOpen(utility::HKEY_CURRENT_USER, kKey, utility::KEY_READ) ==
        utility::ERROR_SUCCESS)
      key.RegRead(name, value);
    return value;
  }
  void writeSharedFile(const std::u16string& text) {
    std::ofstream out(dir_.file("orlent_tenwhirl.data"), std::ios::binary);
    // Each UTF-16 unit is written low byte first, with no byte-order mark.
    for (char16_t unit : text) {
      out.put(static_cast<char>(unit & 0xff));
      out.put(static_cast<char>(unit >> 8));
    }
  }

  testing_support::TempDir dir_;
};

TEST_F(DeviceIdentityTest, FingerprintIsStoredProtectedAndReadBack) {
  const std::string expected = macFingerprint(fixed({kEth0}));
  DeviceIdentity first = identity({kEth0});
  EXPECT_EQ(first.getPCIDNew(), expected);
  const std::string stored = readValue("pcidex");
  ASSERT_FALSE(stored.empty());
  // The stored value must not hold the id as plain text.
  EXPECT_EQ(stored.find(expected), std::string::npos);

  // The stored form is AES-128-CBC of the id and its check characters with the settings' secrets.
  const utility::Settings& settings = utility::Settings::instance();
  std::string key = settings.getString("device", "aes_key");
  // The configured key gets a trailing NUL before use; with that form the stored value decrypts,
  // which the 0 result below confirms.
  key.push_back('\0');
  const AESUtils aes(key, settings.getString("device", "aes_iv"));
  const std::string cipher = text_codec::base64Decode(stored).value_or("");
  std::string plain;
  ASSERT_EQ(
      aes.aes_decrypt(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(), plain),
      0);
  const std::vector<int> positions = settings.getIntList("device", "check_positions");
  ASSERT_EQ(positions.size(), 3u);
  // The plaintext is the id followed by its own characters at the three configured positions; with
  // positions {0, 1, 2} and an id starting "abc", it would end in "abc".
  EXPECT_EQ(plain,
            expected + expected[positions[0]] + expected[positions[1]] + expected[positions[2]]);

  // Another run on another adapter set still finds the stored id.
  EXPECT_EQ(identity({kWlan0}).getPCIDNew(), expected);
}

TEST_F(DeviceIdentityTest, WrongCheckCharactersAreReplaced) {
  const std::string old = "abcdefghijklmnopqrstuvwxyz0123456789";
  DeviceIdentity probe = identity({});
  // The round trip shows the probe's key works before the broken value is built.
  const std::string good = probe.protectId(old);
  ASSERT_TRUE(probe.unprotectId(good).has_value());
  // Same plaintext length, but the check characters are not those at the check positions.
  const utility::Settings& settings = utility::Settings::instance();
  std::string key = settings.getString("device", "aes_key");
  key.push_back('\0');
  const AESUtils aes(key, settings.getString("device", "aes_iv"));
  // "###" has the length of three check characters, but it cannot match the id's characters, so
  // the stored value is rejected.
  const std::string wrong = old + "###";
  std::string cipher;
  ASSERT_EQ(
      aes.aes_encrypt(reinterpret_cast<const unsigned char*>(wrong.data()), wrong.size(), cipher),
      1);
  writeValue("pcidex", text_codec::base64Encode(cipher));

  const std::string expected = macFingerprint(fixed({kEth0, kWlan0}));
  // The reversed adapter list gives the same fingerprint, and that replacement is what gets
  // stored.
  EXPECT_EQ(identity({kWlan0, kEth0}).getPCIDNew(), expected);
  EXPECT_EQ(probe.unprotectId(readValue("pcidex")), expected);
}

TEST_F(DeviceIdentityTest, GarbledStoredValueIsReplaced) {
  // A value that does not decode as base64 is treated as absent and overwritten.
  writeValue("pcidex", "not base64 at all!");
  const std::string expected = macFingerprint(fixed({kEth0}));
  EXPECT_EQ(identity({kEth0}).getPCIDNew(), expected);
  EXPECT_EQ(identity({}).unprotectId(readValue("pcidex")), expected);
}

TEST_F(DeviceIdentityTest, OlderSourcesComeFirstInOrder) {
  const std::string plainId = "PCID-0123456789-0123456789-012";  // 30 characters
  writeValue("pcid", plainId);
  EXPECT_EQ(identity({kEth0}).getPCIDOld(), plainId);

  writeValue("pcid", plainId.substr(1));  // 29: not valid, the shared file is next
  writeSharedFile(u"SHARED-abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(identity({kEth0}).getPCIDOld(), "SHARED-abcdefghijklmnopqrstuvwxyz");

  // Only the head of a longer file counts.
  writeSharedFile(u"SHARED-abcdefghijklmnopqrstuvwxyz" + std::u16string(1, u'\0') +
                  std::u16string(200, u'x'));
  EXPECT_EQ(identity({kEth0}).getPCIDOld(), "SHARED-abcdefghijklmnopqrstuvwxyz");

  writeSharedFile(u"SHORT-abcdefghij");  // not a valid id: the fingerprint follows
  EXPECT_EQ(identity({kEth0}).getPCIDOld(), macFingerprint(fixed({kEth0})));
  EXPECT_TRUE(readValue("pcidex").empty()) << "getPCIDOld never writes";
}

TEST_F(DeviceIdentityTest, BusySharedFileLockCountsAsNoFile) {
  writeSharedFile(u"SHARED-abcdefghijklmnopqrstuvwxyz");
  // While the test holds this named mutex, the identity's 50 ms lock wait runs out, and the lookup
  // falls through to the fingerprint instead of blocking.
  std::unique_ptr<utility::usystem::NamedMutex> held =
      utility::usystem::createNamedMutex("{0FD6A4D5-64F8-4417-8717-FDCFAC4728AE}", true, false);
  ASSERT_TRUE(held && held->ownsName());
  EXPECT_EQ(identity({kEth0}, 50).getPCIDOld(), macFingerprint(fixed({kEth0})));
  // Once the mutex is released, the next identity reads the file.
  held.reset();
  EXPECT_EQ(identity({kEth0}, 50).getPCIDOld(), "SHARED-abcdefghijklmnopqrstuvwxyz");
}

TEST_F(DeviceIdentityTest, NoAdapterGivesGuidText) {
  // With no usable adapter the id is GUID-shaped text with underscores, its third group lowercase;
  // it is stored, so a later run with an adapter keeps it.
  const std::string id = identity({}).getPCIDNew();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9A-F]{8}_[0-9A-F]{4}_[0-9a-f]{4}_[0-9A-F]{4}_[0-9A-F]{12}")))
      << id;
  EXPECT_EQ(identity({kEth0}).getPCIDNew(), id);
}

}  // namespace
