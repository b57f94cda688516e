/*
 * Runs a libcurl transfer and, only after an SSL connect error, retries it once on the same handle
 * with libcurl's default SSL version and IPv4.
 */
#include "transfer/curl_ssl_fallback.h"

#include "log/log.h"

CURLcode KVPerformCurlWithSslFallback(CURL* handle) {
  CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_SSL_CONNECT_ERROR)
    return result;
  KV_LOG("curl ssl connect error, retry default ssl version");
  curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_DEFAULT));
  curl_easy_setopt(handle, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
  return curl_easy_perform(handle);
}
