/*
 * Wraps OpenSSL's EVP calls for MD5 and Base64, and glib for UTF-8 repair, as stateless functions
 * on string views.
 */
#include "telemetry/text_codec.h"

#include <cstdio>

#include <glib.h>
#include <openssl/evp.h>

#include "system/glib_ptr.h"

namespace text_codec {

std::string md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The one-shot EVP_Digest both hashes the bytes and sets `size`; that size, not a fixed 16,
  // decides how many hex pairs follow.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1)
    return {};
  std::string hex;
  hex.reserve(size * 2);
  char pair[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string base64Encode(std::string_view bytes) {
  // Room for 4 characters per 3 input bytes, rounded up, plus the NUL EVP_EncodeBlock writes: 5
  // bytes give 8 characters and a 9-byte buffer.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  // Keeps just the returned length, dropping the NUL.
  text.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return text;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0)
    return std::nullopt;
  std::size_t padding = 0;
  // Counts at most two trailing '=', the most a 4-character group can hold.
  while (padding < 2 && text[text.size() - 1 - padding] == '=')
    ++padding;
  // Each 4 characters decode to 3 bytes before padding comes off: "QUI=" makes room for 3, and the
  // resize below leaves 2.
  std::string bytes(text.size() / 4 * 3, '\0');
  // EVP_DecodeBlock rejects foreign characters but counts the padding as zero bytes.
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  // Any length other than the full 3-per-4 count means the text was rejected.
  if (written < 0 || static_cast<std::size_t>(written) != bytes.size())
    return std::nullopt;
  bytes.resize(bytes.size() - padding);
  return bytes;
}

std::string validUtf8(std::string_view bytes) {
  // Valid input is returned as is without a second pass.
  if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr))
    return std::string(bytes);
  // The result holds no NUL (a NUL was replaced too), so its length is strlen's.
  const utility::GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return std::string(valid.get());
}

}  // namespace text_codec
