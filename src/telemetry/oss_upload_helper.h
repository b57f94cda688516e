// KVOSSUploadHelper: the two-step upload of a file to the product's storage. It asks the
// product API for a temporary upload address, then PUTs the file there.
//
// Threads: any worker thread, never the UI thread (both steps block on the network); abort from
// any thread. Copies share one HTTP helper, so an abort through any copy ends the calls of all.
#ifndef TELEMETRY_OSS_UPLOAD_HELPER_H_
#define TELEMETRY_OSS_UPLOAD_HELPER_H_

#include <memory>
#include <string>

#include "transfer/curl_common_options.h"

class KVCurlDownloader;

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

  // Ends the step in progress within about a second (uploadFile then fails) and makes every later
  // uploadFile fail at once. Never blocks.
  void abort();

  // Request limits other than KVCurlLimits' defaults (tests shorten them); before uploadFile.
  void setLimits(const KVCurlLimits& limits);

 private:
  std::string apiHost_;
  std::shared_ptr<KVCurlDownloader> curl_;
};

#endif  // TELEMETRY_OSS_UPLOAD_HELPER_H_
