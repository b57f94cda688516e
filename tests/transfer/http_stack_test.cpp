// With one HTTP library missing the run still has HTTP: the other stack carries what was meant
// for the missing one.
#include "transfer/http_stack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/file_util.h"
#include "support/temp_dir.h"
#include "system/settings.h"

namespace {

// Each library is opened once per process and the settings are read once: this is the only test
// of its executable.
TEST(HttpStackTest, TheOtherStackCarriesWhenOneLibraryIsMissing) {
  const testing_support::TempDir dir;
  testing_support::writeFile(dir.file("settings.ini"),
                             "[libraries]\nsoup = libkv-absent-for-test.so.0\n");
  ::setenv("KV_SETTINGS", dir.file("settings.ini").c_str(), 1);
  ASSERT_EQ(utility::Settings::instance().getString("libraries", "soup"),
            "libkv-absent-for-test.so.0");

  ASSERT_TRUE(transfer::httpStackAvailable(transfer::HttpStack::kCurl));
  EXPECT_FALSE(transfer::httpStackAvailable(transfer::HttpStack::kSoup));
  EXPECT_TRUE(transfer::anyHttpStackAvailable());
  EXPECT_EQ(transfer::carrierFor(transfer::HttpStack::kSoup), transfer::HttpStack::kCurl);
  ::unsetenv("KV_SETTINGS");
}

}  // namespace
