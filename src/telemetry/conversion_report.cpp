/*
 * Builds the JSON body of a conversion report with rapidjson and posts it once through
 * KVCurlDownloader, taking the site root and API host from the settings unless the caller supplies
 * them.
 */
#include "telemetry/conversion_report.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "log/log.h"
#include "system/settings.h"
#include "telemetry/text_codec.h"
#include "transfer/curl_downloader.h"

namespace telemetry {
namespace {

// A compact writer makes a one-element array; the string is written with its explicit length, so
// an embedded zero byte is escaped instead of ending it.
std::string conversionBody(const std::string& logidUrl, int conversionType) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartArray();
  writer.StartObject();
  writer.Key("logidUrl");
  writer.String(logidUrl.c_str(), static_cast<rapidjson::SizeType>(logidUrl.size()));
  writer.Key("newType");
  writer.Int(conversionType);
  writer.EndObject();
  writer.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

bool reportBaiduActivity(const std::string& clickId,
                         int conversionType,
                         const ConversionPeers& peers) {
  if (clickId.empty())
    return false;
  KV_LOG("start report baidu %s", clickId.c_str());
  const utility::Settings& settings = utility::Settings::instance();
  const std::string siteRoot =
      peers.siteRoot.empty() ? settings.getString("sites", "cn") : peers.siteRoot;
  const std::string apiHost =
      peers.apiHost.empty() ? settings.getString("hosts", "api") : peers.apiHost;

  // The click id comes from the command line, in whatever bytes it was given.
  const std::string body =
      text_codec::validUtf8(conversionBody(siteRoot + "?n=6120&bd_vid=" + clickId, conversionType));
  KV_LOG("post body: %s", body.c_str());
  std::string reply;
  const bool posted =
      KVCurlDownloader().postRequestUtf8(body, reply, apiHost + kConversionPath, {"platform:GW"});
  KV_LOG("baidu ret:%d, %s", posted ? 1 : 0, reply.c_str());
  return posted;
}

}  // namespace telemetry
