// Options every libcurl transfer of the system shares.
//
// Threads: any; each call touches only the handle it is given.
#ifndef TRANSFER_CURL_COMMON_OPTIONS_H_
#define TRANSFER_CURL_COMMON_OPTIONS_H_

#include <curl/curl.h>

// The browser-like User-Agent sent when the caller names none.
extern const char kKVDefaultUserAgent[];

// Redirects (at most 5), no connection reuse, no signals, 8000 ms connect timeout, the default
// User-Agent, TLS 1.2 to 1.3, and the trust of KVApplyCurlTrust.
void KVApplyCommonCurlOptions(CURL* handle);

// Peer and host-name verification on, against the system store plus transfer::extraCaFile().
// Transfers that take no common options (JSON posts, the upload) call this alone.
void KVApplyCurlTrust(CURL* handle);

#endif  // TRANSFER_CURL_COMMON_OPTIONS_H_
