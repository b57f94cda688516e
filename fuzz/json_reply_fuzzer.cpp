// Service replies: a reply body parsed and read the way the upload-address reply is read
// ("code", "msg", "data" with "url" and "objectName"), and the UTF-8 repair every telemetry
// body goes through before it leaves.
#include <glib.h>
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "telemetry/text_codec.h"
#include "transfer/json_object_read_helper.h"

namespace {

void check(bool condition) {
  if (!condition)
    abort();
}

void readReply(const rapidjson::Value& value, int depth) {
  const KVJsonObjectReadHelper root(value);
  (void)root.getInt("code", 0);
  (void)root.getString("msg", "");
  root.getObject("data", [&](const KVJsonObjectReadHelper& data) {
    (void)data.getString("url", "");
    (void)data.getString("objectName", "");
    if (depth < 4)
      readReply(data.value(), depth + 1);
  });
  if (value.IsArray()) {
    for (const rapidjson::Value& item : value.GetArray())
      readReply(item, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::logToNowhere();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string reply(fuzz_support::bytes(data, size));
  rapidjson::Document document;
  document.Parse(reply.c_str(), reply.size());
  if (!document.HasParseError())
    readReply(document, 0);

  // Whatever comes in, what leaves is valid UTF-8 without NUL, and valid text is kept as it is.
  const std::string repaired = text_codec::validUtf8(reply);
  check(g_utf8_validate(repaired.data(), static_cast<gssize>(repaired.size()), nullptr));
  check(text_codec::validUtf8(repaired) == repaired);
  if (g_utf8_validate(reply.data(), static_cast<gssize>(reply.size()), nullptr))
    check(repaired == reply);
  return 0;
}
