// The request headers every probe and segment of KVMulHttpDownloader sends, and their order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "transfer/mul_http_downloader.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Used only when no userAgent is passed and the set has no User-Agent entry.
const char* const kDefaultAgent =
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/69.0.2228.0 Safari/537.36";
// Filled in when the given set has no Content-Type entry.
const char* const kForm = "application/x-www-form-urlencoded";

TEST(MulHttpHeadersTest, BuilderFillsDefaultsAndOrdersByName) {
  struct Case {
    const char* name;
    KVMulHttpDownloader::HeaderSet given;
    std::string referer;
    std::string userAgent;
    Headers expected;  // in the order written out
  };
  // An empty referer adds no Referer header. For example, given only Range with an empty referer
  // and agent, the result is Content-Type form, Range, then the default agent.
  const Case cases[] = {
      {"defaults",
       {{"Range", "bytes=0-9"}},
       "",
       "",
       {{"Content-Type", kForm}, {"Range", "bytes=0-9"}, {"User-Agent", kDefaultAgent}}},
      {"probe_with_referer_and_agent",
       {{"Connection", "close"}},
       "http://ref.example/",
       "agent/1",
       {{"Connection", "close"},
        {"Content-Type", kForm},
        {"Referer", "http://ref.example/"},
        {"User-Agent", "agent/1"}}},
      // A set userAgent replaces an entry already there; the default only fills a gap.
      {"agent_replaces_entry",
       {{"User-Agent", "old"}, {"Content-Type", "text/plain"}},
       "",
       "new",
       {{"Content-Type", "text/plain"}, {"User-Agent", "new"}}},
      {"entry_kept_without_agent",
       {{"User-Agent", "old"}},
       "",
       "",
       {{"Content-Type", kForm}, {"User-Agent", "old"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because buildHeaders edits the set in place.
    KVMulHttpDownloader::HeaderSet headers = c.given;
    KVMulHttpDownloader::buildHeaders(headers, c.referer, c.userAgent);
    // Comparing as a vector checks the set's iteration order too, which is by header name.
    EXPECT_EQ(Headers(headers.begin(), headers.end()), c.expected);
  }
}

}  // namespace
