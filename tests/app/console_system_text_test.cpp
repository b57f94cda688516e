// The texts lower layers write for the user themselves (settings problems on stderr, the runtime
// folder's refusal) follow the run's language once the console has chosen it; the log keeps the
// English, and an English run says exactly what the log says.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/console_language.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/private_runtime_dir.h"
#include "support/temp_dir.h"
#include "system/package_signature.h"
#include "system/runtime_folder.h"
#include "system/settings.h"
#include "system/text_translator.h"

namespace {

using console_language::Language;
using utility::Settings;

// What one step told the user, line by line, and what it logged.
struct Said {
  // shown holds what the user saw, in the run's language; logged holds the settings log lines,
  // which stay English.
  std::vector<std::string> shown;
  std::vector<std::string> logged;
};

// getline splits at each newline, so a trailing newline adds no empty line and an empty text gives
// no lines at all.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Settings' reports on stderr and in the log.
Said reported(const std::function<void()>& act) {
  // Log lines and stderr are captured while act runs. Only log messages starting with "settings: "
  // are kept, since rfind at position 0 is a prefix test, so unrelated log output cannot upset the
  // comparison with stderr.
  testing_support::LogCapture log;
  ::testing::internal::CaptureStderr();
  act();
  Said said{linesOf(::testing::internal::GetCapturedStderr()), {}};
  for (const auto& line : log.lines()) {
    if (line.message.rfind("settings: ", 0) == 0)
      said.logged.push_back(line.message);
  }
  return said;
}

// A refusal must return an empty path. The reason carries both the shown text and its English, and
// each becomes a single line.
Said refused(const char* runtimeDir, const std::string& tmpDir) {
  utility::UserText reason;
  EXPECT_EQ(utility::usystem::privateRuntimeFolder(runtimeDir, tmpDir, reason), "");
  return {{reason.shown}, {reason.english}};
}

// Chinese, and no English word but names (paths, keys, the C library's error descriptions) and
// the technical words a Chinese text keeps.
bool readsInChinese(std::string line, const std::vector<std::string>& names) {
  // Names and the C library's descriptions of ENOENT and ENOTDIR are erased first so their English
  // does not count. An empty name is skipped because find("") matches at 0, and erasing nothing
  // there would loop forever.
  std::vector<std::string> kept = names;
  for (int error : {ENOENT, ENOTDIR})
    kept.push_back(utility::englishErrorText(error));
  for (const std::string& name : kept) {
    for (std::size_t at; !name.empty() && (at = line.find(name)) != std::string::npos;)
      line.erase(at, name.size());
  }
  // After the erasing, any run of three or more ASCII letters must be one of the technical words.
  // Words containing / . _ = or - are skipped as paths, keys or addresses.
  static const std::regex kWord("[A-Za-z]{3,}");
  static const std::regex kTechnical("http|https|ASCII|PEM|uid|scheme");
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    if (word.find_first_of("/._=-") != std::string::npos)
      continue;
    for (std::sregex_iterator it(word.begin(), word.end(), kWord), end; it != end; ++it) {
      if (!std::regex_match(it->str(), kTechnical))
        return false;
    }
  }
  // Some non-ASCII byte must remain, so a line made only of names and technical words does not
  // pass as Chinese.
  return std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; });
}

class ConsoleSystemTextTest : public testing::Test {
 protected:
  // The destructor clears the text translator and LANGUAGE so no later test inherits this test's
  // language.
  ~ConsoleSystemTextTest() override {
    utility::setTextTranslator(nullptr);
    ::unsetenv("LANGUAGE");
  }

  // The given content is written to settings.ini in the temporary folder and loaded with
  // missing-file reporting on; the result is what that load reported.
  Said loaded(const std::string& content) {
    const std::string path = dir_.file("settings.ini");
    testing_support::writeFile(path, content);
    return reported([&] { Settings::load(path, Settings::MissingFile::kReport); });
  }

  const testing_support::PrivateRuntimeDir runtime_;
  const testing_support::TempDir dir_;
};

TEST_F(ConsoleSystemTextTest, SettingsAndRuntimeFolderProblemsReadInTheRunsLanguage) {
  namespace fs = std::filesystem;
  // The fixtures are a file one byte over kMaxNamedFileBytes, a file with no certificate, a link
  // to the private runtime folder, a plain file, and a folder readable by others. chmod follows
  // mkdir because the umask may strip bits from mkdir's mode.
  const std::string big = dir_.file("big.pem");
  testing_support::writeFile(big, "x");
  fs::resize_file(big, utility::kMaxNamedFileBytes + 1);
  const std::string noCertificate = dir_.file("none.pem");
  testing_support::writeFile(noCertificate, "no certificate here\n");
  const std::string link = dir_.file("link");
  ASSERT_EQ(::symlink(runtime_.path().c_str(), link.c_str()), 0);
  const std::string file = dir_.file("file");
  testing_support::writeFile(file, "x");
  const std::string open = dir_.file("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);

  // These are the section and key names the "every form of value" case may keep in English inside
  // its Chinese lines.
  const std::vector<std::string> invalidNames = {"[hosts] web",
                                                 "[sites] kr",
                                                 "[links] help",
                                                 "[links] chat_id",
                                                 "[telemetry] signing_salt",
                                                 "[telemetry] signing_multiplier",
                                                 "[device] aes_key",
                                                 "[device] aes_iv",
                                                 "[device] check_positions",
                                                 "[app] build_label"};
  // what names the case in the trace; act runs once per language; names lists the English the
  // Chinese lines may keep.
  const struct {
    const char* what;
    std::function<Said()> act;
    std::vector<std::string> names;
  } cases[] = {
      {"unknown section", [&] { return loaded("[proxy]\n"); }, {"[proxy]"}},
      {"key outside a section", [&] { return loaded("web=https://w.example\n"); }, {"web"}},
      {"unknown key", [&] { return loaded("[hosts]\nmirror=x\n"); }, {"[hosts] mirror"}},
      {"duplicate key",
       [&] { return loaded("[hosts]\nweb=https://a.example\nweb=https://b.example\n"); },
       {"[hosts] web"}},
      {"every form of value",
       [&] {
         return loaded(
             "[hosts]\nweb=ftp://w.example\n[sites]\nkr=https://kr.example\n"
             "[links]\nhelp=ftp://h.example\nchat_id=KV1\n"
             "[telemetry]\nsigning_salt=short\nsigning_multiplier=0\n"
             "[device]\naes_key=short\naes_iv=short\ncheck_positions=3,3,3\n"
             "[app]\nbuild_label=a b\n");
       },
       invalidNames},
      {"more problems than are shown",
       [&] {
         // Twelve junk lines give more problems than the report lists one by one. No names are
         // allowed, so the summary itself must read in Chinese.
         std::string junk;
         for (int i = 0; i < 12; ++i)
           junk += "junk\n";
         return loaded(junk);
       },
       {}},
      {"settings file too large", [&] { return loaded(std::string(1024 * 1024 + 1, '#')); }, {}},
      {"settings file missing",
       [&] {
         return reported(
             [&] { Settings::load(dir_.file("absent.ini"), Settings::MissingFile::kReport); });
       },
       {}},
      {"named file not regular",
       [] {
         // /dev/zero exists but is not a regular file.
         return reported([] { Settings::readNamedFile("tls", "extra_ca_file", "/dev/zero"); });
       },
       {"[tls] extra_ca_file"}},
      {"named file too large",
       [&] { return reported([&] { Settings::readNamedFile("tls", "extra_ca_file", big); }); },
       {"[tls] extra_ca_file"}},
      {"named file missing",
       [&] {
         return reported(
             [&] { Settings::readNamedFile("tls", "extra_ca_file", dir_.file("absent.pem")); });
       },
       {"[tls] extra_ca_file"}},
      {"no trusted publishers set",
       [] { return reported([] { utility::checkTrustedPublishersSetting(""); }); },
       {"[package] trusted_publishers"}},
      {"trusted publishers without a certificate",
       [&] { return reported([&] { utility::checkTrustedPublishersSetting(noCertificate); }); },
       {"[package] trusted_publishers"}},
      {"runtime folder relative", [] { return refused("relative/run", "/unused"); }, {}},
      {"runtime folder missing",
       [&] { return refused(dir_.file("missing").c_str(), "/unused"); },
       {}},
      {"runtime folder a link", [&] { return refused(link.c_str(), "/unused"); }, {}},
      {"runtime folder a file", [&] { return refused(file.c_str(), "/unused"); }, {}},
      {"runtime folder open to others", [&] { return refused(open.c_str(), "/unused"); }, {}},
      {"runtime folder cannot be made", [&] { return refused(nullptr, file); }, {}},
  };
  // Each case runs first in English, where the lines shown must be non-empty and equal to the log
  // lines. It then runs in Chinese, where the log must be unchanged, the line count the same, and
  // every shown line must read in Chinese.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(console_language::activate(Language::kEnglish));
    const Said english = c.act();
    EXPECT_FALSE(english.shown.empty());
    EXPECT_EQ(english.shown, english.logged);

    ASSERT_TRUE(console_language::activate(Language::kChinese));
    const Said chinese = c.act();
    EXPECT_EQ(chinese.logged, english.logged) << "the log stays English";
    EXPECT_EQ(chinese.shown.size(), english.shown.size());
    for (const std::string& line : chinese.shown)
      EXPECT_TRUE(readsInChinese(line, c.names)) << line;
  }

  // One exact line pins the Chinese wording and its full-width colons, which readsInChinese alone
  // would not catch.
  ASSERT_TRUE(console_language::activate(Language::kChinese));
  EXPECT_EQ(reported([] { utility::checkTrustedPublishersSetting(""); }).shown,
            std::vector<std::string>{
                "设置：[package] trusted_publishers：未设置，因此无法校验任何安装包"});
}

}  // namespace
