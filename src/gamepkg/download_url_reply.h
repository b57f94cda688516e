// The download-URL service's exchange: the compact request body and the rules for its reply.
//
// Reply: a JSON object {"code": 200, "msg": "...", "data": {"packageName", "downloadUrl",
// "appIcon", "requestHeader": {"referer", "user-agent"}}}. A "code" that is absent or not an
// integer counts as 0, a JSON array as a reply with code 0; strings that are missing read as
// empty.
#ifndef GAMEPKG_DOWNLOAD_URL_REPLY_H_
#define GAMEPKG_DOWNLOAD_URL_REPLY_H_

#include <string>

namespace gamepkg {

// The service's path under the [hosts] download_url_service host.
inline constexpr char kDownloadUrlPath[] = "/external/download/getDownLoadUrl";

// {"appName":"<fileTag>","openId":<openid as an integer, 0 when it is not a number>}
std::string downloadUrlRequestBody(const std::string& fileTag, const std::string& openid);

struct DownloadUrlReply {
  enum class Verdict {
    kGame,       // code 200: the members below hold what "data" gave
    kNotJson,    // neither a JSON object nor a JSON array
    kErrorCode,  // parsed, but "code" is not 200
  };
  Verdict verdict = Verdict::kNotJson;
  int code = 0;
  std::string msg;
  std::string packageName;
  std::string downloadUrl;
  std::string appIcon;
  std::string referer;
  std::string userAgent;
};

DownloadUrlReply parseDownloadUrlReply(const std::string& text);

}  // namespace gamepkg

#endif  // GAMEPKG_DOWNLOAD_URL_REPLY_H_
