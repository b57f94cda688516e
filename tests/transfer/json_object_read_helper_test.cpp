/*
 * Tests KVJsonObjectReadHelper, whose typed getters return the caller's default whenever a key is
 * absent or holds another type. Its getObject hands a helper over a nested object to a callback.
 * Documents that are not objects, including unparseable text, give defaults for every key.
 */
#include "transfer/json_object_read_helper.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>

namespace {

// Parse errors are not checked, and the last test relies on this: a failed parse leaves a document
// that is not an object.
rapidjson::Document parse(const char* text) {
  rapidjson::Document document;
  document.Parse(text);
  return document;
}

TEST(JsonObjectReadHelperTest, GetStringOnlyForStrings) {
  rapidjson::Document document =
      parse(R"({"msg":"\u4e0b\u8f7d ok","code":7,"empty":"","obj":{},"nul":null,"arr":["x"]})");
  KVJsonObjectReadHelper reader(document);
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"msg", "\xe4\xb8\x8b\xe8\xbd\xbd ok"},  // UTF-8 text kept as is
      {"empty", ""},
      {"code", "def"},  // a number gives the default
      {"obj", "def"},
      {"nul", "def"},
      {"arr", "def"},
      {"missing", "def"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reader.getString(c.name, "def"), c.expected) << c.name;
}

TEST(JsonObjectReadHelperTest, ReadsReplyShape) {
  rapidjson::Document document =
      parse(R"({"code":0,"msg":"ok","data":{"url":"http://h/a.apk","n":{"k":"v"}},"big":5e20})");
  KVJsonObjectReadHelper reader(document);
  EXPECT_EQ(reader.getInt("code", -1), 0);
  // A string is not converted: the default comes back.
  EXPECT_EQ(reader.getInt("msg", -1), -1);
  // 5e20 is outside int range, so the default comes back even though it is a number.
  EXPECT_EQ(reader.getInt("big", -1), -1);
  EXPECT_EQ(reader.getInt("missing", -1), -1);

  int calls = 0;
  std::string url;
  std::string nested;
  // The nested helper supports getObject in turn, as the inner call shows.
  reader.getObject("data", [&](const KVJsonObjectReadHelper& data) {
    ++calls;
    url = data.getString("url", "");
    data.getObject("n", [&](const KVJsonObjectReadHelper& n) { nested = n.getString("k", ""); });
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(url, "http://h/a.apk");
  EXPECT_EQ(nested, "v");

  // Not an object, absent, or no callback: nothing happens.
  reader.getObject("msg", [&](const KVJsonObjectReadHelper&) { ++calls; });
  reader.getObject("missing", [&](const KVJsonObjectReadHelper&) { ++calls; });
  // A null callback is allowed and does nothing; calls stays at 1.
  reader.getObject("data", nullptr);
  EXPECT_EQ(calls, 1);
}

TEST(JsonObjectReadHelperTest, NonObjectDocumentGivesDefaults) {
  // Covers an array, a bare string and text that fails to parse.
  for (const char* text : {"[1,2]", "\"text\"", "not json"}) {
    rapidjson::Document document = parse(text);
    KVJsonObjectReadHelper reader(document);
    EXPECT_EQ(reader.getString("a", "d"), "d") << text;
    EXPECT_EQ(reader.getInt("a", 3), 3) << text;
  }
}

}  // namespace
