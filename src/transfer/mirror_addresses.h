// The addresses of one file on its mirror hosts: the setting names hosts ("scheme://host[:port]",
// comma-separated, as [hosts] download_mirrors holds them), and a mirror serves the file under
// the same path and query as the address it mirrors.
//
// Threads: a plain function.
#ifndef TRANSFER_MIRROR_ADDRESSES_H_
#define TRANSFER_MIRROR_ADDRESSES_H_

#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// `url` with its scheme, host and port replaced by each of `hosts`, in their order. Blanks around
// an item are ignored; empty items, items with a path, and the url's own host are left out; an
// url that is no http(s) address has no mirrors.
// "https://a.example/p/x.run?v=1" with "http://b.example:8080, https://c.example"
//   -> "http://b.example:8080/p/x.run?v=1", "https://c.example/p/x.run?v=1".
std::vector<std::string> mirrorAddresses(const std::string& url, std::string_view hosts);

}  // namespace transfer

#endif  // TRANSFER_MIRROR_ADDRESSES_H_
