// The addresses of a file on the mirror hosts the settings name.
#include "transfer/mirror_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MirrorAddressesTest, SamePathAndQueryOnEveryOtherHost) {
  const std::string url = "https://a.example/p/x.run?v=1";
  const struct {
    const char* hosts;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {"http://b.example:8080, https://c.example",
       {"http://b.example:8080/p/x.run?v=1", "https://c.example/p/x.run?v=1"}},
      // Its own host, empty items and items with a path or another scheme are left out.
      {"https://a.example,,https://d.example/x, ftp://e.example, https://", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transfer::mirrorAddresses(url, c.hosts), c.expected) << c.hosts;
  EXPECT_TRUE(transfer::mirrorAddresses("not an address", "https://b.example").empty());
}

}  // namespace
