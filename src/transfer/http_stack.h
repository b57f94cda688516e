// The two HTTP stacks as the downloads choose between them. Each stack's library is opened the
// first time it is asked for (transfer/curl_library.h, transfer/soup_library.h); either may be
// missing from a desktop, and then the other carries what was meant for it.
//
// Threads: any thread; the libraries open on the first call (the download thread in practice,
// so that the window never waits for them).
#ifndef TRANSFER_HTTP_STACK_H_
#define TRANSFER_HTTP_STACK_H_

#include <optional>

namespace transfer {

enum class HttpStack { kCurl, kSoup };

// "libcurl", "libsoup".
const char* httpStackName(HttpStack stack);

// Whether the stack's library is there and usable; opens it on the first call.
bool httpStackAvailable(HttpStack stack);

// Whether either stack can carry a download.
bool anyHttpStackAvailable();

// The stack a transfer meant for `wanted` runs on: `wanted` when its library is there, else the
// other one (the log says so once per stack); none when neither library is there.
std::optional<HttpStack> carrierFor(HttpStack wanted);

}  // namespace transfer

#endif  // TRANSFER_HTTP_STACK_H_
