// The installer on a computer that lacks one or both HTTP libraries, made "missing" through the
// settings that name them: with one missing the other carries every download and the run
// installs; with neither the run ends with its own status and says which packages bring one.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "e2e/installer_run.h"
#include "support/file_util.h"
#include "support/kv_services.h"

namespace {

using testing_support::readFile;

constexpr char kAbsent[] = "libkv-absent-for-test.so.0";

struct LibraryCase {
  const char* name;
  bool curl;
  bool soup;
  int status;
  const char* logLine;  // one line the log must hold
};

void PrintTo(const LibraryCase& c, std::ostream* out) {
  *out << c.name;
}

class HttpLibraryTest : public testing::TestWithParam<LibraryCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(services_.ok()); }

  testing_support::KvServices services_{{e2e::demoWwwDir(), {}}};
  e2e::InstallerRun run_{services_};
};

TEST_P(HttpLibraryTest, TheOtherStackCarriesTheDownloadsOrTheRunSaysWhatToInstall) {
  const LibraryCase& c = GetParam();
  std::string settings = readFile(run_.settingsFile());
  settings += "\n[libraries]\n";
  if (!c.curl)
    settings += std::string("curl = ") + kAbsent + "\n";
  if (!c.soup)
    settings += std::string("soup = ") + kAbsent + "\n";
  testing_support::writeFile(run_.settingsFile(), settings);

  std::string output;
  ASSERT_EQ(run_.run({"--path", run_.home() + "/games"}, &output), c.status) << output;
  const std::string log = readFile(run_.logFile());
  EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
  if (c.status == 0) {
    EXPECT_EQ(readFile(run_.packageFile()), readFile(e2e::demoWwwDir() + e2e::kVersionedPath));
    return;
  }
  // The sentence names a package per distribution, and the browser is the way out.
  for (const char* text : {"neither HTTP library", "libcurl4", "libcurl4t64", "libsoup-3.0-0",
                           "libsoup3", "glib-networking", "kind no_http_library", "_kv_406_kv.exe"})
    EXPECT_NE(output.find(text), std::string::npos) << text << " in " << output;
  EXPECT_EQ(output.find("trying again"), std::string::npos) << output;
  EXPECT_FALSE(std::filesystem::exists(run_.packageFile()));
}

INSTANTIATE_TEST_SUITE_P(
    States,
    HttpLibraryTest,
    testing::Values(
        LibraryCase{"Both", true, true, 0, "HTTP library libsoup loaded: libsoup-3.0.so.0"},
        // The first two attempts are libsoup's: they run on libcurl, and the log says so.
        LibraryCase{"SoupMissing", true, false, 0,
                    "libsoup is missing: its downloads run on libcurl"},
        LibraryCase{"CurlMissing", false, true, 0,
                    "HTTP library libcurl not loaded: libkv-absent-for-test.so.0"},
        LibraryCase{"Neither", false, false, 21, "no HTTP library: nothing can be downloaded"}),
    [](const testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.name); });

}  // namespace
