// The digests and encodings the telemetry texts use: MD5 as lowercase hex (RFC 1321), standard
// Base64 with "=" padding (RFC 4648), and the UTF-8 every body that leaves must be. Any thread.
#ifndef TELEMETRY_TEXT_CODEC_H_
#define TELEMETRY_TEXT_CODEC_H_

#include <optional>
#include <string>
#include <string_view>

namespace text_codec {

// 32 lowercase hexadecimal digits; empty when no digest could be made.
std::string md5Hex(std::string_view bytes);

std::string base64Encode(std::string_view bytes);
// Nothing when `text` is not canonical padded Base64 (wrong length, a foreign character).
std::optional<std::string> base64Decode(std::string_view text);

// `bytes` as valid UTF-8: every byte that is not part of a well-formed sequence (a file name's
// stray Latin-1 byte, a cut sequence, an overlong form, a surrogate) and every NUL becomes
// U+FFFD. Valid text comes back unchanged. A strict endpoint rejects a whole batch for one
// invalid byte, so every telemetry body passes through this before it is sent.
std::string validUtf8(std::string_view bytes);

}  // namespace text_codec

#endif  // TELEMETRY_TEXT_CODEC_H_
