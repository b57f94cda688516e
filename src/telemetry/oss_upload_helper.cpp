/*
 * Uploads a file to storage in two requests over one shared KVCurlDownloader. uploadFile posts a
 * JSON body from uploadRequestBody to apiHost_ plus kUploadUrlPath. It needs a JSON reply with
 * "code" 200 and a "data" object holding "url" and "objectName". Only then does it send the file
 * to that url. abort and setLimits forward to the same downloader, so they reach whichever request
 * is running.
 */
#include "telemetry/oss_upload_helper.h"

#include <utility>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "log/log.h"
#include "system/settings.h"
#include "telemetry/text_codec.h"
#include "transfer/curl_downloader.h"
#include "transfer/json_object_read_helper.h"

namespace {

void writeString(rapidjson::PrettyWriter<rapidjson::StringBuffer>& writer,
                 const char* key,
                 const std::string& value) {
  writer.Key(key);
  // The explicit length keeps bytes after an embedded NUL instead of stopping at it.
  writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

std::string uploadRequestBody(const std::string& documentType,
                              const std::string& contentType,
                              const std::string& mac,
                              int type) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writeString(writer, "documentType", documentType);
  writeString(writer, "contentType", contentType);
  writeString(writer, "mac", mac);
  writer.Key("type");
  writer.Int(type);
  writer.EndObject();
  // The finished body goes through validUtf8, so a stray byte in `mac` or a type cannot make the
  // request invalid UTF-8.
  return text_codec::validUtf8(std::string_view(buffer.GetString(), buffer.GetSize()));
}

}  // namespace

KVOSSUploadHelper::KVOSSUploadHelper()
    : KVOSSUploadHelper(utility::Settings::instance().getString("hosts", "api")) {}

KVOSSUploadHelper::KVOSSUploadHelper(std::string apiHost)
    : apiHost_(std::move(apiHost)), curl_(std::make_shared<KVCurlDownloader>()) {}

void KVOSSUploadHelper::abort() {
  curl_->abort();
}

void KVOSSUploadHelper::setLimits(const KVCurlLimits& limits) {
  curl_->setLimits(limits);
}

bool KVOSSUploadHelper::uploadFile(const std::string& documentType,
                                   const std::string& filePath,
                                   const std::string& contentType,
                                   const std::string& mac,
                                   int type,
                                   std::string& objectName) {
  // Both requests use the same downloader, so an abort during either one ends it.
  KVCurlDownloader& curl = *curl_;
  std::string reply;
  const bool posted = curl.postRequestUtf8(uploadRequestBody(documentType, contentType, mac, type),
                                           reply, apiHost_ + kUploadUrlPath, {});
  KV_LOG("sucess %d", posted ? 1 : 0);
  if (!posted)
    return false;

  rapidjson::Document doc;
  doc.Parse(reply.c_str(), reply.size());
  // A reply that is not JSON, or is a bare scalar, fails before any field is read.
  if (doc.HasParseError() || !(doc.IsObject() || doc.IsArray())) {
    KV_LOG("data is not json");
    return false;
  }
  const KVJsonObjectReadHelper root(doc);
  // A missing "code" reads as 0 and fails like any code other than 200, with "msg" logged.
  const int code = root.getInt("code", 0);
  if (code != 200) {
    KV_LOG("error code %d msg %s", code, root.getString("msg", "").c_str());
    return false;
  }
  std::string url;
  std::string name;
  root.getObject("data", [&](const KVJsonObjectReadHelper& data) {
    url = data.getString("url", "");
    name = data.getString("objectName", "");
  });
  // Both values are required: without an address there is nothing to send to, and without a name
  // there is nothing to report.
  if (url.empty() || name.empty()) {
    KV_LOG("uploadUrl or downloadUrl is empty");
    return false;
  }

  const bool uploaded = curl.uploadFile(filePath, url, contentType);
  KV_LOG("upload end %d", uploaded ? 1 : 0);
  if (!uploaded)
    return false;
  // `objectName` is set only here, after the file was sent, so a failure leaves the caller's value
  // as it was.
  objectName = std::move(name);
  return true;
}
