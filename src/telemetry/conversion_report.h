// The advertising conversion report: tells the product API that a user who came through a
// search advertisement (identified by its click id) reached a stage of the funnel. Fire and
// forget: one post, logged, never retried.
//
// Threads: blocks on the network; call it from a worker thread. No shared state.
#ifndef TELEMETRY_CONVERSION_REPORT_H_
#define TELEMETRY_CONVERSION_REPORT_H_

#include <string>

namespace telemetry {

// Conversion types the workflow sends.
enum ConversionType : int {
  kConversionInstallFinished = 4,  // after the installer run (not a failed start or wait)
  kConversionDownloadStarted = 5,  // the download of the full installer starts
};

// Whom the report talks to; empty members take the settings: the product web site for the
// build's region ([sites] cn, a root address ending in '/') and the product API ([hosts] api).
struct ConversionPeers {
  std::string siteRoot;
  std::string apiHost;
};

inline constexpr char kConversionPath[] = "/common/baidu/ocpc";

// Posts [{"logidUrl": <site root>?n=6120&bd_vid=<clickId>, "newType": conversionType}] with the
// header "platform:GW". Does nothing (and logs nothing) when `clickId` is empty. Returns whether
// the post completed; callers are free to ignore it.
bool reportBaiduActivity(const std::string& clickId,
                         int conversionType,
                         const ConversionPeers& peers = {});

}  // namespace telemetry

#endif  // TELEMETRY_CONVERSION_REPORT_H_
