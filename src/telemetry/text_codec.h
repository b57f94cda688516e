// The digests and encodings the telemetry texts use: MD5 as lowercase hex (RFC 1321) and
// standard Base64 with "=" padding (RFC 4648). Any thread.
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

}  // namespace text_codec

#endif  // TELEMETRY_TEXT_CODEC_H_
