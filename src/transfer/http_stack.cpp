/*
 * Picks an HTTP stack by whether its library loaded, falling back to the other stack and logging
 * that fallback once per wanted stack.
 */
#include "transfer/http_stack.h"

#include <atomic>

#include "log/log.h"
#include "transfer/curl_library.h"
#include "transfer/soup_library.h"

namespace transfer {

const char* httpStackName(HttpStack stack) {
  return stack == HttpStack::kCurl ? "libcurl" : "libsoup";
}

// Each branch opens only the library of the stack that was asked for.
bool httpStackAvailable(HttpStack stack) {
  return stack == HttpStack::kCurl ? curlLibraryLoaded() : soupLibraryLoaded();
}

bool anyHttpStackAvailable() {
  return httpStackAvailable(HttpStack::kSoup) || httpStackAvailable(HttpStack::kCurl);
}

std::optional<HttpStack> carrierFor(HttpStack wanted) {
  if (httpStackAvailable(wanted))
    return wanted;
  const HttpStack other = wanted == HttpStack::kCurl ? HttpStack::kSoup : HttpStack::kCurl;
  if (!httpStackAvailable(other))
    return std::nullopt;
  // One flag per enum value, indexed by its number; exchange lets only the first caller for a
  // stack log, even across threads.
  static std::atomic<bool> told[2];
  if (!told[static_cast<int>(wanted)].exchange(true))
    KV_LOG("%s is missing: its downloads run on %s", httpStackName(wanted), httpStackName(other));
  return other;
}

}  // namespace transfer
