/*
 * Looks up members of the wrapped value and returns typed copies. The caller's default comes back
 * when the value is not an object, the member is missing or its type differs.
 */
#include "transfer/json_object_read_helper.h"

const rapidjson::Value* KVJsonObjectReadHelper::member(const char* name) const {
  if (!value_.IsObject())
    return nullptr;
  auto it = value_.FindMember(name);
  return it == value_.MemberEnd() ? nullptr : &it->value;
}

std::string KVJsonObjectReadHelper::getString(const char* name, const std::string& def) const {
  const rapidjson::Value* found = member(name);
  if (found == nullptr || !found->IsString())
    return def;
  // The length is passed so that strings with embedded NUL characters keep all their bytes.
  return std::string(found->GetString(), found->GetStringLength());
}

int KVJsonObjectReadHelper::getInt(const char* name, int def) const {
  const rapidjson::Value* found = member(name);
  return found != nullptr && found->IsInt() ? found->GetInt() : def;
}

void KVJsonObjectReadHelper::getObject(
    const char* name,
    const std::function<void(const KVJsonObjectReadHelper&)>& callback) const {
  if (!callback)
    return;
  const rapidjson::Value* found = member(name);
  // The nested reader refers into the same document, so it is valid only during the callback.
  if (found != nullptr && found->IsObject())
    callback(KVJsonObjectReadHelper(*found));
}
