// Read access to one JSON object of a parsed RapidJSON document (UTF-8), handed to the callbacks
// that read service replies. It refers to the value without owning the document and is valid only
// while the document lives, i.e. inside the callback that receives it.
#ifndef TRANSFER_JSON_OBJECT_READ_HELPER_H_
#define TRANSFER_JSON_OBJECT_READ_HELPER_H_

#include <rapidjson/document.h>

#include <functional>
#include <string>

class KVJsonObjectReadHelper {
 public:
  explicit KVJsonObjectReadHelper(const rapidjson::Value& value) : value_(value) {}

  // The member's text when the value is an object holding `name` as a string, else `def`.
  std::string getString(const char* name, const std::string& def) const;
  // The member's value when it is an integer that fits an int, else `def` (how replies' "code"
  // is read).
  int getInt(const char* name, int def) const;
  // Calls `callback` once with a reader for member `name` when the callback is not empty and the
  // member exists and is an object; otherwise does nothing.
  void getObject(const char* name,
                 const std::function<void(const KVJsonObjectReadHelper&)>& callback) const;

  const rapidjson::Value& value() const { return value_; }

 private:
  const rapidjson::Value* member(const char* name) const;

  const rapidjson::Value& value_;
};

#endif  // TRANSFER_JSON_OBJECT_READ_HELPER_H_
