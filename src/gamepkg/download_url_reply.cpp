/*
 * Builds the JSON body of the download-URL request and reads the service's reply into a
 * DownloadUrlReply, taking each field from the reply with an empty or zero default.
 */
#include "gamepkg/download_url_reply.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cstdint>

#include "transfer/json_object_read_helper.h"

namespace gamepkg {

std::string downloadUrlRequestBody(const std::string& fileTag, const std::string& openid) {
  int64_t openId = 0;
  const char* end = openid.data() + openid.size();
  const auto [last, error] = std::from_chars(openid.data(), end, openId);
  // The openid must be a complete decimal int64. Empty text, trailing characters (as in "123abc")
  // or an overflow all send 0.
  if (error != std::errc() || last != end)
    openId = 0;
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("appName");
  // The length is passed, so fileTag is written whole rather than up to its first NUL byte.
  writer.String(fileTag.c_str(), static_cast<rapidjson::SizeType>(fileTag.size()));
  writer.Key("openId");
  writer.Int64(openId);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

DownloadUrlReply parseDownloadUrlReply(const std::string& text) {
  DownloadUrlReply reply;
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  // Text that does not parse, or that is neither an object nor an array, returns the reply exactly
  // as default-constructed.
  if (document.HasParseError() || !(document.IsObject() || document.IsArray()))
    return reply;
  const KVJsonObjectReadHelper root(document);
  reply.code = root.getInt("code", 0);
  reply.msg = root.getString("msg", "");
  // Any code other than 200, including a missing code read as 0, gives kErrorCode with msg kept.
  if (reply.code != 200) {
    reply.verdict = DownloadUrlReply::Verdict::kErrorCode;
    return reply;
  }
  reply.verdict = DownloadUrlReply::Verdict::kGame;
  // The verdict is kGame before data is read, so a missing "data" object or missing fields still
  // give kGame, with empty strings.
  root.getObject("data", [&reply](const KVJsonObjectReadHelper& data) {
    reply.packageName = data.getString("packageName", "");
    reply.downloadUrl = data.getString("downloadUrl", "");
    reply.appIcon = data.getString("appIcon", "");
    data.getObject("requestHeader", [&reply](const KVJsonObjectReadHelper& header) {
      reply.referer = header.getString("referer", "");
      reply.userAgent = header.getString("user-agent", "");
    });
  });
  return reply;
}

}  // namespace gamepkg
