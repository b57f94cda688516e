// KVOSSUploadHelper: the two-step upload of a file to the product's storage. It asks the
// product API for a temporary upload address, then PUTs the file there.
//
// Threads: any worker thread, never the UI thread (both steps block on the network). Holds no
// state beyond the API host, so one object may serve several threads.
#ifndef TELEMETRY_OSS_UPLOAD_HELPER_H_
#define TELEMETRY_OSS_UPLOAD_HELPER_H_

#include <string>

class KVOSSUploadHelper {
 public:
  static constexpr char kUploadUrlPath[] = "/mnq/oss/mnq/error-log-temporary-upload-url";

  // The product API from the settings ([hosts] api).
  KVOSSUploadHelper();
  // `apiHost`: scheme, host and optional port, without a trailing '/'.
  explicit KVOSSUploadHelper(std::string apiHost);

  // Asks for an address for a document of `documentType` / `contentType` from device `mac`
  // (`type` is the API's upload kind), then PUTs `filePath` there. True only when both steps
  // succeeded; `objectName` then holds the stored object's name (left alone otherwise).
  bool uploadFile(const std::string& documentType,
                  const std::string& filePath,
                  const std::string& contentType,
                  const std::string& mac,
                  int type,
                  std::string& objectName);

 private:
  std::string apiHost_;
};

#endif  // TELEMETRY_OSS_UPLOAD_HELPER_H_
