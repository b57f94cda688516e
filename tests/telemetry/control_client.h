// Plain-HTTP calls to kv-services' service-specific control routes (upload storage, conversion
// endpoint, collection endpoint), which the shared harness does not wrap.
#ifndef TESTS_TELEMETRY_CONTROL_CLIENT_H_
#define TESTS_TELEMETRY_CONTROL_CLIENT_H_

#include <curl/curl.h>

#include <memory>
#include <string>
#include <utility>

namespace testing_support {

// {status, body}; status 0 when the exchange failed.
inline std::pair<long, std::string> controlCall(const std::string& method,
                                                const std::string& url,
                                                const std::string& body = {}) {
  // The handle is released by curl_easy_cleanup when the pointer leaves scope, so each early
  // return below also frees it.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl)
    return {0, {}};
  std::string answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  // Only POST carries a body, and its explicit size keeps bytes after any NUL; other methods go
  // through CURLOPT_CUSTOMREQUEST with no payload.
  if (method == "POST") {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
  // NOSIGNAL keeps libcurl from using signals for its timeout, which matters when tests call this
  // from several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(
      curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  // A transport failure, the 20-second timeout included, gives status 0, which no HTTP answer has.
  if (curl_easy_perform(curl.get()) != CURLE_OK)
    return {0, {}};
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  return {status, answer};
}

}  // namespace testing_support

#endif  // TESTS_TELEMETRY_CONTROL_CLIENT_H_
