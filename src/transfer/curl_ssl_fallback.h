// Performs a libcurl transfer with one retry after an SSL connect error.
//
// Threads: the caller's, blocking until the transfer ends.
#ifndef TRANSFER_CURL_SSL_FALLBACK_H_
#define TRANSFER_CURL_SSL_FALLBACK_H_

#include <curl/curl.h>

// Performs; on CURLE_SSL_CONNECT_ERROR performs once more with libcurl's default SSL version and
// IPv4 name resolution. Certificate verification stays as it was. Returns the last result.
CURLcode KVPerformCurlWithSslFallback(CURL* handle);

#endif  // TRANSFER_CURL_SSL_FALLBACK_H_
