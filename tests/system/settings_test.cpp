/*
 * Tests Settings, which starts with built-in defaults for every known section and key; load() then
 * overrides those defaults from an INI file. Each problem load() finds is reported as one stderr
 * line beginning "settings: " and is also logged, while a rejected value leaves its default in
 * place. The fixture's load() writes the given content to a temporary file, captures stderr, and
 * loads the file with MissingFile::kReport. Further tests cover files that cannot be read,
 * readNamedFile's checks on a file that a setting names, the cap on how many problems are printed,
 * keeping given values out of stderr and the log, and the process-wide instance chosen by
 * KV_SETTINGS.
 */
#include "system/settings.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using utility::Settings;

// Every report ends in a newline, so this count is the number of reported lines.
int countLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class SettingsTest : public ::testing::Test {
 protected:
  // Loads `content` as a settings file; returns what went to stderr.
  std::string load(const std::string& content, Settings& settings) {
    // Binary mode writes the content byte for byte, keeping the \r\n endings the tests feed in.
    std::ofstream(path_, std::ios::binary) << content;
    ::testing::internal::CaptureStderr();
    // With kReport a missing file is a reported problem; the kSilent case is tested separately.
    settings = Settings::load(path_, Settings::MissingFile::kReport);
    return ::testing::internal::GetCapturedStderr();
  }

  testing_support::TempDir dir_;
  // Members are initialized in declaration order, so dir_ already exists when file() builds this
  // path.
  std::string path_ = dir_.file("settings.ini");
  testing_support::LogCapture log_;
};

// A default-constructed Settings reads no file; every known key has a value, and an unknown key
// gives an empty string.
TEST_F(SettingsTest, DefaultsCoverEveryKey) {
  const Settings settings;
  EXPECT_EQ(settings.getString("hosts", "download"), "https://download.korvane.example");
  EXPECT_EQ(settings.getString("hosts", "download_url_service"), "https://gamedl.korvane.example");
  EXPECT_EQ(settings.getString("sites", "cn"), "http://cn.korvane.example/");
  EXPECT_EQ(settings.getString("sites", "fa"), "https://fa.korvane.example/");
  EXPECT_EQ(settings.getString("sites", "intl"), "https://www.korvane.example/");
  EXPECT_EQ(settings.getString("links", "chat_id"), "KV000001");
  EXPECT_EQ(settings.getString("telemetry", "signing_salt"), "kvq-telemetry-salt1");
  EXPECT_EQ(settings.getInt("telemetry", "signing_multiplier"), 7919);
  EXPECT_EQ(settings.getString("device", "aes_key"), "Kv9DeviceKey015");
  EXPECT_EQ(settings.getString("device", "aes_iv"), "3141592653589793");
  EXPECT_EQ(settings.getIntList("device", "check_positions"), (std::vector<int>{3, 11, 19}));
  EXPECT_EQ(settings.getString("tls", "extra_ca_file"), "");
  EXPECT_EQ(settings.getString("app", "build_label"), "26.06.22");
  EXPECT_EQ(settings.getString("profile", "shortcut_edition0"), "");
  EXPECT_EQ(settings.getString("hosts", "nonexistent"), "");
}

// Section and key names match regardless of case, and \r\n and \n lines mix freely. Lines starting
// with ';' or '#' are comments even when they contain '='. Blanks around the value and surrounding
// double quotes are removed, but inner blanks are kept. Keys the file omits keep their defaults,
// and none of this prints anything.
TEST_F(SettingsTest, TheFileOverridesWhatItNamesSilently) {
  Settings settings;
  const std::string errors = load(
      "; test services\r\n"
      "[Hosts]\r\n"
      "Download = http://127.0.0.1:8080\r\n"
      "collection=https://[::1]:8443\n"
      "# a comment = with an equals sign\n"
      "[sites]\n"
      "tw=\"http://localhost:9000/\"\n"
      "[device]\n"
      "check_positions = 0, 7, 20\n"
      "[tls]\n"
      "extra_ca_file=/tmp/ca bundle.pem\n",
      settings);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(settings.getString("hosts", "download"), "http://127.0.0.1:8080");
  EXPECT_EQ(settings.getString("hosts", "collection"), "https://[::1]:8443");
  EXPECT_EQ(settings.getString("sites", "tw"), "http://localhost:9000/");
  EXPECT_EQ(settings.getIntList("device", "check_positions"), (std::vector<int>{0, 7, 20}));
  EXPECT_EQ(settings.getString("tls", "extra_ca_file"), "/tmp/ca bundle.pem");
  // release is not in the file, so its default stands.
  EXPECT_EQ(settings.getString("hosts", "release"), "https://release.korvane.example");

  ::testing::internal::CaptureStderr();
  // With kSilent a missing file prints nothing.
  Settings::load(dir_.file("absent.ini"), Settings::MissingFile::kSilent);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(SettingsTest, EachBadValueIsOneLineAndTheDefaultStands) {
  // The cases show the rules being checked. Host values need an http or https scheme, a host, no
  // path, no user part, and a port from 1 to 65535. Site values need a path of exactly "/".
  // signing_multiplier must be positive and fit an int. check_positions needs three strictly
  // increasing values no higher than 20. Library values must be bare names rather than paths.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"hosts", "download", "ftp://files.example"},
      {"hosts", "download", "https://download.example/path"},
      {"hosts", "api", "https://api.example:0"},
      {"hosts", "api", "https://api.example:65536"},
      {"hosts", "web", "https://"},
      {"hosts", "web", "https://user@web.example"},
      {"hosts", "web", ""},
      {"sites", "kr", "https://kr.example"},
      {"sites", "kr", "https://kr.example/deeper/"},
      {"links", "help", "https://help.example/a page"},
      {"links", "chat_id", "KV00001"},
      {"links", "chat_id", "KV00000-"},
      {"telemetry", "signing_salt", "eighteen-chars-xyz"},
      {"telemetry", "signing_multiplier", "0"},
      {"telemetry", "signing_multiplier", "-7"},
      {"telemetry", "signing_multiplier", "2147483648"},
      {"device", "aes_key", "SixteenCharKey16"},
      {"device", "aes_key", "Kv9Device-Key15"},
      {"device", "aes_iv", "314159265358979a"},
      {"device", "check_positions", "3,3,19"},
      {"device", "check_positions", "19,11,3"},
      {"device", "check_positions", "3,11,21"},
      {"device", "check_positions", "3,11"},
      {"app", "build_label", "26 06 22"},
      // A library is looked up by its name in the system's folders, never loaded from a path.
      {"libraries", "curl", "/tmp/libcurl.so.4"},
      {"libraries", "curl", "../libcurl.so.4"},
      {"libraries", "soup", "soup.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + c.key + " " + c.value);
    Settings settings;
    const std::string errors =
        load(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n", settings);
    EXPECT_EQ(countLines(errors), 1);
    EXPECT_NE(errors.find("settings: " + path_ + " line 2: invalid value for [" + c.section + "] " +
                          c.key),
              std::string::npos)
        << errors;
    // Comparing with a fresh default Settings shows the rejected value left the default in place.
    EXPECT_EQ(settings.getString(c.section, c.key), Settings().getString(c.section, c.key));
  }
}

TEST_F(SettingsTest, EachMalformedLineIsOneLineAndTheRestStillApplies) {
  const struct {
    const char* line;
    const char* problem;
  } cases[] = {
      {"this is no setting", "line 2: not a [section] or key=value line"},
      {"[hosts", "line 2: not a [section] or key=value line"},
      {"mirror=https://m.example", "line 2: unknown key [hosts] mirror"},
      {"[proxy]", "line 2: unknown section [proxy]"},
      {"release=https://r.example", "line 4: duplicate key [hosts] release"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Settings settings;
    const std::string errors = load(
        std::string("[hosts]\n") + c.line + "\n[hosts]\nrelease=https://r2.example\n", settings);
    EXPECT_EQ(countLines(errors), 1);
    EXPECT_NE(errors.find("settings: " + path_ + " " + c.problem), std::string::npos) << errors;
    // The same problem text also reaches the log.
    const std::string logText = log_.text();
    EXPECT_NE(logText.find(c.problem), std::string::npos) << logText;
  }

  Settings settings;
  // A key before any section header is one problem.
  EXPECT_EQ(countLines(load("download=https://d.example\n", settings)), 1);
  // Gives 4 reports: a 5000-byte control-character line, a line of non-text bytes, an unclosed
  // header and "junk". Blank lines are skipped and never counted, however many there are.
  EXPECT_EQ(countLines(load(std::string(5000, '\x01') + "\n\n\xff\xfe\n[x\n" +
                                std::string(100, '\n') + "junk\n",
                            settings)),
            4);
}

// Anything that is not a regular file is refused before reading, so a FIFO cannot block the load.
// Each case prints one line naming the path without a line number, and the defaults stand.
TEST_F(SettingsTest, AFileThatCannotBeReadIsOneLine) {
  const std::string fifo = dir_.file("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* problem;
  } cases[] = {
      {dir_.file("absent.ini"), "cannot read (No such file or directory)"},
      {fifo, "not a regular file, not read"},
      {"/dev/null", "not a regular file, not read"},
      {dir_.path(), "not a regular file, not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    const Settings settings = Settings::load(c.path, Settings::MissingFile::kReport);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "settings: " + c.path + ": " + c.problem + "\n");
    EXPECT_EQ(settings.getString("hosts", "api"), "https://api.korvane.example");
  }
}

// readNamedFile reads only regular files of at most kMaxNamedFileBytes, following symbolic links.
// A refusal returns a nonzero error and empty content, and prints one line naming the section, key
// and path and ending in "not used".
TEST_F(SettingsTest, AFileASettingNamesIsARegularFileOfBoundedSize) {
  const std::string fifo = dir_.file("fifo.pem");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir_.file("big.pem");
  std::ofstream(big, std::ios::binary) << "x";
  // resize_file makes the file one byte over the limit without writing its content.
  std::filesystem::resize_file(big, utility::kMaxNamedFileBytes + 1);
  const std::string fits = dir_.file("fits.pem");
  // A file of exactly the limit is accepted.
  std::ofstream(fits, std::ios::binary) << std::string(utility::kMaxNamedFileBytes, 'p');
  ::symlink(fits.c_str(), dir_.file("link.pem").c_str());
  const struct {
    std::string path;
    const char* problem;  // null: read
  } cases[] = {
      {"/dev/zero", "not a regular file"},
      {fifo, "not a regular file"},
      {dir_.path(), "not a regular file"},
      {big, "larger than 4194304 bytes"},
      {dir_.file("absent.pem"), "cannot read (No such file or directory)"},
      {fits, nullptr},
      {dir_.file("link.pem"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    const utility::FileContent file = Settings::readNamedFile("tls", "extra_ca_file", c.path);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    if (c.problem == nullptr) {
      EXPECT_EQ(file.error, 0);
      EXPECT_EQ(file.content.size(), utility::kMaxNamedFileBytes);
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_NE(file.error, 0);
      EXPECT_TRUE(file.content.empty());
      EXPECT_EQ(errors,
                "settings: [tls] extra_ca_file: " + c.path + ": " + c.problem + ", not used\n");
    }
  }
  // Each of the five refused cases logged exactly one line, and the two read cases logged nothing.
  EXPECT_EQ(countLines(log_.text()), 5);
}

// 500 malformed lines print only ten problems plus one summary line, 11 lines in all, with the
// summary counting the 490 not shown.
TEST_F(SettingsTest, GarbageIsReportedInABoundedNumberOfLines) {
  std::string garbage;
  for (int i = 0; i < 500; ++i)
    garbage += "garbage line\n";
  Settings settings;
  const std::string errors = load(garbage, settings);
  EXPECT_EQ(countLines(errors), 11);
  EXPECT_NE(errors.find("490 more problems not shown"), std::string::npos);
}

// Accepted values are stored and refused ones leave their defaults. No given value, accepted or
// refused, appears in stderr or the log.
TEST_F(SettingsTest, SecretsNeverReachStderrOrTheLog) {
  const char* secrets[] = {"my-secret-salt-1234", "1234567",          "2718281828459045",
                           "Bad*Secret*Key*",     "2718281828x59045", "1,2,99"};
  Settings settings;
  const std::string errors = load(
      "[telemetry]\n"
      "signing_salt=my-secret-salt-1234\n"
      "signing_multiplier=1234567\n"
      "[device]\n"
      "aes_key=Bad*Secret*Key*\n"
      "aes_iv=2718281828459045\n"
      "check_positions=1,2,99\n"
      "[device]\n"
      "aes_iv=2718281828x59045\n",
      settings);
  EXPECT_EQ(settings.getString("telemetry", "signing_salt"), "my-secret-salt-1234");
  EXPECT_EQ(settings.getInt("telemetry", "signing_multiplier"), 1234567);
  EXPECT_EQ(settings.getString("device", "aes_key"), "Kv9DeviceKey015");
  EXPECT_EQ(settings.getString("device", "aes_iv"), "2718281828459045");
  EXPECT_EQ(countLines(errors), 3);
  const std::string logText = log_.text();
  for (const char* secret : secrets) {
    EXPECT_EQ(errors.find(secret), std::string::npos) << secret;
    EXPECT_EQ(logText.find(secret), std::string::npos) << secret;
  }
}

// Settings::instance() takes its values from the file named by KV_SETTINGS, which is set before
// the call here.
TEST(SettingsInstanceTest, TheProcessWideSettingsComeFromTheNamedFile) {
  testing_support::TempDir dir;
  std::ofstream(dir.file("named.ini")) << "[hosts]\napi=http://127.0.0.1:18080\n";
  setenv("KV_SETTINGS", dir.file("named.ini").c_str(), 1);
  EXPECT_EQ(Settings::instance().getString("hosts", "api"), "http://127.0.0.1:18080");
  unsetenv("KV_SETTINGS");
}

}  // namespace
