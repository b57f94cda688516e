// The product's storage for uploaded log archives. The upload-address API (upload_url_api.h)
// reserves an object and hands out its one-use address; a PUT to that address stores the body
// (in memory, for the life of the process) so that tests can fetch it back:
//   PUT    /oss/<objectName>?token=<t>          200 when the token is the one issued for that
//                                              object (used up), 403 otherwise
//   GET    /_control/uploads                    {"address_requests":[<body text>...],
//                                              "objects":[{"objectName","bytes","content_type"}]}
//   GET    /_control/uploads/object?name=<n>    the stored bytes, 404 when none
//   DELETE /_control/uploads                    forgets requests, reservations and objects
// Fault rules apply to the PUT like to every route.
#ifndef TOOLS_KV_SERVICES_UPLOAD_STORAGE_H_
#define TOOLS_KV_SERVICES_UPLOAD_STORAGE_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "service_context.h"

namespace kv_services {

constexpr char kStoragePrefix[] = "/oss/";

// Shared by every listener's routes. Thread-safe.
class UploadStore {
 public:
  struct Reservation {
    std::string objectName;
    std::string token;
  };

  // Notes the body of one address request (for tests to read back).
  void recordAddressRequest(std::string body);
  // A new object name with the token its address carries.
  Reservation reserve();
  // Keeps `bytes` as `objectName` when `token` was issued for it; the token is used up.
  bool store(const std::string& objectName,
             const std::string& token,
             std::string bytes,
             std::string contentType);
  std::optional<std::string> object(const std::string& objectName) const;
  std::string toJson() const;
  void clear();

 private:
  struct Stored {
    std::string bytes;
    std::string contentType;
  };
  mutable std::mutex mutex_;
  uint64_t next_ = 1;
  std::vector<std::string> addressRequests_;
  std::map<std::string, std::string> tokens_;  // object name -> token not yet used
  std::map<std::string, Stored> objects_;
};

// The process-wide store.
UploadStore& uploadStore();

void addUploadStorage(httplib::Server& server, ServiceContext& context);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_UPLOAD_STORAGE_H_
