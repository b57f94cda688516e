// Options every libcurl transfer of the system shares.
//
// Threads: any; each call touches only the handle it is given.
#ifndef TRANSFER_CURL_COMMON_OPTIONS_H_
#define TRANSFER_CURL_COMMON_OPTIONS_H_

#include <curl/curl.h>

// How long a libcurl request may take to connect and how slow it may get before it fails as a
// timeout (CURLE_OPERATION_TIMEDOUT). Without them a peer that accepts the connection and then
// never answers holds the calling thread for ever.
struct KVCurlLimits {
  long connectTimeoutMs = 8000;
  // Fewer than `lowSpeedBytesPerSecond` bytes a second, either way, for `lowSpeedSeconds` in a row.
  long lowSpeedBytesPerSecond = 100;
  long lowSpeedSeconds = 30;
};

// Sets the connect timeout and the low-speed limit of `limits` on `handle`.
void KVApplyCurlLimits(CURL* handle, const KVCurlLimits& limits = {});

// Redirects (at most 5), no connection reuse, no signals, the default limits of KVCurlLimits,
// the default User-Agent (request_defaults.h), TLS 1.2 to 1.3, and the trust of KVApplyCurlTrust.
void KVApplyCommonCurlOptions(CURL* handle);

// Peer and host-name verification on, against the system store plus transfer::extraCaFile().
// Transfers that take no common options (JSON posts, the upload) call this and
// KVApplyCurlLimits.
void KVApplyCurlTrust(CURL* handle);

#endif  // TRANSFER_CURL_COMMON_OPTIONS_H_
