// AES-128 in CBC mode with PKCS#7 padding, for the protected device id shared with the
// emulator's other programs.
//
// The key and the initial vector are secrets: this class never logs them. Each call sets up its
// own cipher context, so one object may be used from several threads at once.
#ifndef TELEMETRY_AES_UTILS_H_
#define TELEMETRY_AES_UTILS_H_

#include <cstddef>
#include <string>

class AESUtils {
 public:
  // `key` and `iv` are taken byte for byte and must be 16 bytes each (a shorter or longer one
  // makes every call fail with "set key error").
  AESUtils(std::string key, std::string iv);

  // Decrypts `ciphertext` (a whole number of 16-byte blocks) and strips the padding.
  // 0 on success. -1 when the key cannot be set or the padding is bad; on a bad padding
  // `plaintext` still receives the whole decrypted text, unstripped.
  int aes_decrypt(const unsigned char* ciphertext,
                  std::size_t length,
                  std::string& plaintext) const;
  // Encrypts with 1 to 16 padding bytes (a full block when the length is already a multiple of
  // 16). 1 on success, 0 when the key cannot be set or there is no input.
  int aes_encrypt(const unsigned char* plaintext,
                  std::size_t length,
                  std::string& ciphertext) const;

 private:
  std::string key_;
  std::string iv_;
};

#endif  // TELEMETRY_AES_UTILS_H_
