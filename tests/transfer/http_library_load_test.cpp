// A library under an HTTP library's name that lacks one of the functions the program binds is
// not loaded: the run then takes the other stack, or says which package to install, instead of
// calling through a null function later.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "system/settings.h"
#include "transfer/curl_library.h"
#include "transfer/soup_library.h"

namespace {

// Found through this executable's run path.
constexpr char kPartial[] = "libkv_test_partial_http.so";

// Each library is opened once per process and the settings are read once: this is the only test
// of its executable.
TEST(HttpLibraryLoadTest, ALibraryLackingOneBoundFunctionIsNotLoaded) {
  const testing_support::TempDir dir;
  testing_support::writeFile(
      dir.file("settings.ini"),
      std::string("[libraries]\ncurl = ") + kPartial + "\nsoup = " + kPartial + "\n");
  ::setenv("KV_SETTINGS", dir.file("settings.ini").c_str(), 1);
  ASSERT_EQ(utility::Settings::instance().getString("libraries", "curl"), kPartial);

  const testing_support::LogCapture log;
  EXPECT_FALSE(transfer::curlLibraryLoaded());
  EXPECT_FALSE(transfer::soupLibraryLoaded());
  // It opened: the function it lacks is what refused it.
  const std::string lines = log.text();
  EXPECT_NE(lines.find(std::string("libcurl not loaded: ") + kPartial + ": no symbol curl_url_set"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find(std::string("libsoup not loaded: ") + kPartial +
                       ": no symbol soup_message_get_status"),
            std::string::npos)
      << lines;
  ::unsetenv("KV_SETTINGS");
}

}  // namespace
