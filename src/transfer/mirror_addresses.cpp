/*
 * Builds copies of a URL on other hosts. Each comma-separated entry in hosts that is a bare
 * http(s) origin takes the place of the URL's origin, keeping its path, query and fragment.
 * Entries that are empty, carry a path or equal the URL's own origin are skipped. A URL that is no
 * http(s) address gets no mirrors.
 */
#include "transfer/mirror_addresses.h"

#include <algorithm>

namespace transfer {
namespace {

// The length of "scheme://authority" at the start of `address`; 0 when it is no http(s) address.
size_t originLength(std::string_view address) {
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (address.substr(0, scheme.size()) == scheme) {
      const size_t end = std::min(address.find_first_of("/?#", scheme.size()), address.size());
      return end > scheme.size() ? end : 0;
    }
  }
  return 0;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> mirrorAddresses(const std::string& url, std::string_view hosts) {
  std::vector<std::string> mirrors;
  const size_t origin = originLength(url);
  if (origin == 0)
    return mirrors;
  const std::string_view rest = std::string_view(url).substr(origin);
  while (!hosts.empty()) {
    const size_t comma = hosts.find(',');
    const std::string_view host = trimmed(hosts.substr(0, comma));
    hosts.remove_prefix(comma == std::string_view::npos ? hosts.size() : comma + 1);
    const size_t length = originLength(host);
    // The origin comparison is exact text, so a differently cased copy of the URL's own origin
    // still counts as a mirror.
    if (length == 0 || length != host.size() || host == std::string_view(url).substr(0, origin))
      continue;
    mirrors.push_back(std::string(host) + std::string(rest));
  }
  return mirrors;
}

}  // namespace transfer
