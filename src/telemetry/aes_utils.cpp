/*
 * Implements AESUtils with OpenSSL's EVP interface: makeContext sets up AES-128-CBC with OpenSSL's
 * padding off, crypt runs whole blocks through it, and the two public methods add or check PKCS#7
 * padding themselves. Nothing is kept between calls.
 */
#include "telemetry/aes_utils.h"

#include <utility>

#include <openssl/evp.h>

#include "log/log.h"
#include "system/openssl_ptr.h"

namespace {

constexpr std::size_t kBlock = 16;

const unsigned char* bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// A context set up for raw CBC over whole blocks (the padding is ours); null when the key or
// the vector is unusable.
utility::EvpCipherCtxPtr makeContext(const std::string& key, const std::string& iv, bool encrypt) {
  if (key.size() != kBlock || iv.size() != kBlock)
    return nullptr;
  utility::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes(key), bytes(iv),
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return nullptr;
  }
  return ctx;
}

// Runs whole blocks through `ctx`; false on any cipher failure.
bool crypt(EVP_CIPHER_CTX* ctx, const unsigned char* in, std::size_t length, std::string& out) {
  // EVP_CipherUpdate may write up to one block beyond the input, hence the spare block; with
  // padding off, the final step adds nothing and the result is trimmed to what was written.
  std::string result(length + kBlock, '\0');
  int written = 0;
  int tail = 0;
  auto* target = reinterpret_cast<unsigned char*>(result.data());
  if (EVP_CipherUpdate(ctx, target, &written, in, static_cast<int>(length)) != 1 ||
      EVP_CipherFinal_ex(ctx, target + written, &tail) != 1) {
    return false;
  }
  result.resize(static_cast<std::size_t>(written + tail));
  out = std::move(result);
  return true;
}

}  // namespace

AESUtils::AESUtils(std::string key, std::string iv) : key_(std::move(key)), iv_(std::move(iv)) {}

int AESUtils::aes_decrypt(const unsigned char* ciphertext,
                          std::size_t length,
                          std::string& plaintext) const {
  utility::EvpCipherCtxPtr ctx = makeContext(key_, iv_, false);
  if (!ctx) {
    KV_LOG("set key error");
    return -1;
  }
  std::string decrypted;
  // The context is built first so a bad key is logged as such; an empty or non-block-aligned input
  // is refused before any decryption.
  if (length == 0 || length % kBlock != 0 || !crypt(ctx.get(), ciphertext, length, decrypted)) {
    KV_LOG("bad padding");
    return -1;
  }
  // The last byte gives the pad length: a text ending in four 0x04 bytes loses those four, while 0
  // or anything above 16 cannot be padding.
  const unsigned pad = static_cast<unsigned char>(decrypted.back());
  if (pad < 1 || pad > kBlock) {
    KV_LOG("bad padding byte");
    plaintext = std::move(decrypted);
    return -1;
  }
  for (std::size_t i = decrypted.size() - pad; i < decrypted.size(); ++i) {
    if (static_cast<unsigned char>(decrypted[i]) != pad) {
      KV_LOG("bad padding");
      plaintext = std::move(decrypted);
      return -1;
    }
  }
  decrypted.resize(decrypted.size() - pad);
  plaintext = std::move(decrypted);
  return 0;
}

int AESUtils::aes_encrypt(const unsigned char* plaintext,
                          std::size_t length,
                          std::string& ciphertext) const {
  if (plaintext == nullptr || length == 0)
    return 0;
  utility::EvpCipherCtxPtr ctx = makeContext(key_, iv_, true);
  if (!ctx) {
    KV_LOG("set key error");
    return 0;
  }
  // Always 1 to 16: a 20-byte input gets 12 bytes of value 12, and a 32-byte input gets a full
  // block of sixteen bytes of value 16.
  const std::size_t pad = kBlock - length % kBlock;
  std::string padded(reinterpret_cast<const char*>(plaintext), length);
  padded.append(pad, static_cast<char>(pad));
  return crypt(ctx.get(), bytes(padded), padded.size(), ciphertext) ? 1 : 0;
}
