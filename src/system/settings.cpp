/*
 * Builds the installer's settings from a fixed table of entries, each with a default, and
 * overrides them from one INI file. Settings::load reads the file with a size bound and walks the
 * parsed lines in order while tracking the current section. It matches each key against the table
 * without regard to case, checks the value with the entry's form, and stores it at that entry's
 * index in values_. Every problem goes through a Reporter, which caps output at
 * kMaxReportedProblems lines. The getters look up the same table index, so the table order and
 * values_ must stay aligned.
 */
#include "system/settings.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdlib>

#include "log/log.h"
#include "system/ini_document.h"
#include "system/locked_file.h"
#include "system/text_translator.h"

namespace utility {

namespace {

constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;
// A file of garbage would otherwise bury the terminal in reports.
constexpr int kMaxReportedProblems = 10;

// kYes keeps the value out of the log; load then logs only that the key was set.
enum class Secret { kNo, kYes };

// A form check with the description a report quotes (marked: the user reads it).
struct Form {
  // Gets the value as parsed from the line; a false result keeps the default.
  bool (*accepts)(std::string_view value);
  const char* expected;
};

// A row of kEntries; section and key are matched without regard to ASCII case.
struct Entry {
  std::string_view section;
  std::string_view key;
  std::string_view defaultValue;
  Secret secret;
  Form form;
};

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAsciiAlnum(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isPrintableAscii(char c) {
  return c >= 0x20 && c < 0x7F;
}

// Blanks around the number are dropped first. from_chars accepts a leading '-' but no '+', and the
// whole trimmed text must be consumed. So " 42 " gives 42, while "42x", "+1" and an empty text
// fail, as does a value out of range.
bool parseInt(std::string_view text, long long& number) {
  text = trimIniBlanks(text);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "host[:port]": a DNS name or IPv4 address, or an IPv6 address in brackets.
bool isAuthority(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  // A bracketed host needs at least two characters inside, as in "[::1]" (close is 4), so "[]" and
  // "[:]" fail. Inside, only hex digits, ':' and '.' are allowed, and the form of the address is
  // not checked further.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close < 3)
      return false;
    const std::string_view inner = authority.substr(1, close - 1);
    if (!std::all_of(inner.begin(), inner.end(), [](char c) {
          return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
                 c == '.';
        })) {
      return false;
    }
    host = {};
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':')
        return false;
      port = rest.substr(1);
      if (port.empty())
        return false;
    }
  } else {
    // The first colon splits host from port, so a second colon lands in the port and fails its
    // digit check.
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty())
        return false;
    }
    // A host of letters, digits, '.' and '-', not starting with '.' or '-' and not ending with
    // '-'.
    if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '-' ||
        !std::all_of(host.begin(), host.end(),
                     [](char c) { return isAsciiAlnum(c) || c == '.' || c == '-'; })) {
      return false;
    }
  }
  if (port.empty())
    return true;
  // The port must be one to five plain digits, ruling out the blanks and sign that parseInt alone
  // would allow, and lie from 1 to 65535. "8080" passes, "0" and "65536" fail, and "080" is read
  // as 80.
  long long number = 0;
  return port.size() <= 5 && std::all_of(port.begin(), port.end(), isAsciiDigit) &&
         parseInt(port, number) && number >= 1 && number <= 65535;
}

// Splits "scheme://authority/rest" into authority and "/rest"; false for other schemes.
bool splitAddress(std::string_view value, std::string_view& authority, std::string_view& path) {
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (value.substr(0, scheme.size()) == scheme) {
      value.remove_prefix(scheme.size());
      const std::size_t slash = value.find('/');
      authority = value.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : value.substr(slash);
      return isAuthority(authority);
    }
  }
  return false;
}

bool isHostAddress(std::string_view value) {
  std::string_view authority, path;
  return splitAddress(value, authority, path) && path.empty();
}

// Hosts separated by commas (blanks around each allowed); empty for none.
bool isHostList(std::string_view value) {
  // Only spaces are trimmed around items, not tabs. An empty value is a valid empty list, but an
  // empty item between two commas fails isHostAddress.
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && item.front() == ' ')
      item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ')
      item.remove_suffix(1);
    if (!isHostAddress(item))
      return false;
    value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
  }
  return true;
}

bool isSiteAddress(std::string_view value) {
  std::string_view authority, path;
  return splitAddress(value, authority, path) && path == "/";
}

bool isPageAddress(std::string_view value) {
  std::string_view authority, path;
  // Any path, including none, of printable ASCII without spaces.
  return splitAddress(value, authority, path) &&
         std::all_of(path.begin(), path.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

bool isChatId(std::string_view value) {
  return value.size() == 8 && std::all_of(value.begin(), value.end(), isAsciiAlnum);
}

bool isSigningSalt(std::string_view value) {
  return value.size() == 19 && std::all_of(value.begin(), value.end(), isPrintableAscii);
}

bool isPositiveInt32(std::string_view value) {
  long long number = 0;
  // The digit check first rules out the blanks and '-' that parseInt would accept; the range then
  // bounds the value to 1 through INT_MAX.
  return std::all_of(value.begin(), value.end(), isAsciiDigit) && parseInt(value, number) &&
         number >= 1 && number <= INT_MAX;
}

bool isAesKey(std::string_view value) {
  return value.size() == 15 && std::all_of(value.begin(), value.end(), isAsciiAlnum);
}

bool isAesIv(std::string_view value) {
  return value.size() == 16 && std::all_of(value.begin(), value.end(), isAsciiDigit);
}

// Each comma-separated item goes through parseInt, so blanks around items are allowed: "3, 11, 19"
// gives {3, 11, 19}. An item that fails or falls outside int makes the whole result empty, as do
// an empty text and an empty item such as one after a trailing comma.
std::vector<int> parseIntList(std::string_view value) {
  std::vector<int> numbers;
  while (true) {
    const std::size_t comma = value.find(',');
    long long number = 0;
    if (!parseInt(value.substr(0, comma), number) || number < INT_MIN || number > INT_MAX) {
      return {};
    }
    numbers.push_back(static_cast<int>(number));
    if (comma == std::string_view::npos)
      return numbers;
    value.remove_prefix(comma + 1);
  }
}

// "3,11,19" has three items with 0 <= 3 < 11 < 19 < 21 and passes; "3,3,19" and "3,11,21" fail.
bool isCheckPositions(std::string_view value) {
  const std::vector<int> positions = parseIntList(value);
  return positions.size() == 3 && positions[0] >= 0 && positions[0] < positions[1] &&
         positions[1] < positions[2] && positions[2] < 21;
}

bool isLabel(std::string_view value) {
  return !value.empty() &&
         std::all_of(value.begin(), value.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

bool isAnyText(std::string_view) {
  return true;
}

// A shared library's file name as the dynamic linker looks it up in the system's folders: no
// folder part, so a setting can never make the installer load a file from elsewhere.
bool isLibraryFileName(std::string_view value) {
  // The name must be 7 to 64 bytes long, start with "lib" and contain ".so" somewhere, so
  // "libcurl.so.4" passes. '/' is outside the allowed characters.
  return value.size() > 6 && value.size() <= 64 && value.substr(0, 3) == "lib" &&
         value.find(".so") != std::string_view::npos &&
         std::all_of(value.begin(), value.end(), [](char c) {
           return isAsciiAlnum(c) || c == '.' || c == '-' || c == '_' || c == '+';
         });
}

// The descriptions are marked with N_ so that load can translate the one it quotes in a report.
constexpr Form kHost{isHostAddress, N_("scheme://host[:port] with scheme http or https, no path")};
// Each item of the list has the form of kHost, and says so.
constexpr Form kHostList{isHostList, N_("scheme://host[:port] with scheme http or https, no path")};
constexpr Form kSite{isSiteAddress, N_("scheme://host[:port]/ with scheme http or https")};
constexpr Form kPage{isPageAddress, N_("an http or https address")};
constexpr Form kText{isAnyText, N_("text")};
constexpr Form kLibrary{isLibraryFileName,
                        N_("a library file name such as libname.so.1, no folder")};

// Every setting, declared once. Later keys are added here; names are never renamed.
const std::array kEntries{
    Entry{"hosts", "download", "https://download.korvane.example", Secret::kNo, kHost},
    Entry{"hosts", "release", "https://release.korvane.example", Secret::kNo, kHost},
    Entry{"hosts", "store", "https://store.korvane.example", Secret::kNo, kHost},
    Entry{"hosts", "api", "https://api.korvane.example", Secret::kNo, kHost},
    Entry{"hosts", "collection", "https://collect.korvane.example", Secret::kNo, kHost},
    Entry{"hosts", "download_url_service", "https://gamedl.korvane.example", Secret::kNo, kHost},
    Entry{"hosts", "web", "https://www.korvane.example", Secret::kNo, kHost},
    // Other hosts that serve the packages of `download` under the same paths; none by default.
    Entry{"hosts", "download_mirrors", "", Secret::kNo, kHostList},
    Entry{"sites", "cn", "http://cn.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "tw", "https://tw.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "kr", "https://kr.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "vn", "https://vn.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "th", "https://th.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "ru", "https://ru.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "pt", "https://pt.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "id", "https://id.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "es", "https://es.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "fr", "https://fr.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "jp", "https://jp.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "ar", "https://ar.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "fa", "https://fa.korvane.example/", Secret::kNo, kSite},
    Entry{"sites", "intl", "https://www.korvane.example/", Secret::kNo, kSite},
    Entry{"links", "help", "https://help.korvane.example/install-error", Secret::kNo, kPage},
    Entry{"links", "chat_host", "https://chat.korvane.example", Secret::kNo, kHost},
    Entry{"links", "chat_id", "KV000001", Secret::kNo, {isChatId, N_("8 ASCII letters or digits")}},
    Entry{"telemetry",
          "signing_salt",
          "kvq-telemetry-salt1",
          Secret::kYes,
          {isSigningSalt, N_("19 printable ASCII characters")}},
    Entry{"telemetry",
          "signing_multiplier",
          "7919",
          Secret::kYes,
          {isPositiveInt32, N_("a positive decimal integer below 2^31")}},
    Entry{"device",
          "aes_key",
          "Kv9DeviceKey015",
          Secret::kYes,
          {isAesKey, N_("15 ASCII letters or digits")}},
    Entry{"device", "aes_iv", "3141592653589793", Secret::kYes, {isAesIv, N_("16 decimal digits")}},
    Entry{
        "device",
        "check_positions",
        "3,11,19",
        Secret::kYes,
        {isCheckPositions, N_("three ascending distinct integers from 0 to 20, comma-separated")}},
    Entry{"tls", "extra_ca_file", "", Secret::kNo, kText},
    Entry{"package", "trusted_publishers", "", Secret::kNo, kText},
    Entry{"app",
          "build_label",
          "26.06.22",
          Secret::kNo,
          {isLabel, N_("printable ASCII, no blanks")}},
    Entry{"profile", "shortcut_edition0", "", Secret::kNo, kText},
    // The HTTP libraries, opened when the first download needs them; either may be missing.
    Entry{"libraries", "curl", "libcurl.so.4", Secret::kNo, kLibrary},
    Entry{"libraries", "soup", "libsoup-3.0.so.0", Secret::kNo, kLibrary},
};

// The largest size_t, which no table index reaches.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// A linear scan in which the first row matching both names, ignoring ASCII case, wins, so section
// "Hosts" with key "API" finds [hosts] api.
std::size_t findEntry(std::string_view section, std::string_view key) {
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    if (equalsIgnoringAsciiCase(kEntries[i].section, section) &&
        equalsIgnoringAsciiCase(kEntries[i].key, key)) {
      return i;
    }
  }
  return kNotFound;
}

// True when any row has this section, so a known section can still hold unknown keys.
bool isKnownSection(std::string_view section) {
  return std::any_of(kEntries.begin(), kEntries.end(), [&](const Entry& entry) {
    return equalsIgnoringAsciiCase(entry.section, section);
  });
}

// Names from the file go into reports; control bytes must not reach a terminal. A shortened text
// is cut before a character, not inside one.
std::string printable(std::string_view name, std::size_t maxShown = 40) {
  // Cutting at maxShown may land on a UTF-8 continuation byte (10xxxxxx); kept then moves back to
  // that character's lead byte. With a two-byte character at bytes 39 and 40, the whole character
  // is dropped, 39 bytes are kept, and "..." follows. Bytes from 0x80 up pass unchanged; only
  // control bytes become '?'.
  std::size_t kept = std::min(name.size(), maxShown);
  while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
    --kept;
  std::string shown;
  for (char c : name.substr(0, kept)) {
    shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  }
  if (name.size() > kept)
    shown += "...";
  return shown;
}

// The user sees the translated text on stderr, while the log gets the English one.
void emit(const UserText& line) {
  fprintf(stderr, "%s\n", line.shown.c_str());
  KV_LOG_AS("utility::Settings::load", "%s", line.english.c_str());
}

// A file a setting names is shown whole unless it is absurdly long.
constexpr std::size_t kMaxShownPath = 512;

// Collects the problems of one file and reports each as one line on stderr and in the log.
class Reporter {
 public:
  // The path is cleaned once here and used in every report about this file.
  explicit Reporter(const std::string& path) : path_(printable(path)) {}
  // Runs when load returns, after every line has been handled. With 14 problems, the first 10 are
  // printed and this adds one line saying 4 more.
  ~Reporter() {
    if (count_ > kMaxReportedProblems) {
      emit(userText(N_("settings: %s: %d more problems not shown"), path_.c_str(),
                    count_ - kMaxReportedProblems));
    }
  }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // count_ grows for every problem, shown or not, so the destructor knows how many were dropped.
  void atLine(std::size_t line, const UserText& problem) {
    if (++count_ <= kMaxReportedProblems)
      emit(composeUserText(N_("settings: %s line %zu: %s"), path_.c_str(), line, problem));
  }
  void atFile(const UserText& problem) {
    if (++count_ <= kMaxReportedProblems)
      emit(composeUserText(N_("settings: %s: %s"), path_.c_str(), problem));
  }

 private:
  std::string path_;
  int count_ = 0;
};

std::string executableFolder() {
  // readlink adds no terminating byte and does not say when it truncates, so a result that fills
  // the whole buffer is treated as a failure.
  std::string target(PATH_MAX, '\0');
  const ssize_t size = readlink("/proc/self/exe", target.data(), target.size());
  if (size <= 0 || static_cast<std::size_t>(size) >= target.size())
    return {};
  target.resize(static_cast<std::size_t>(size));
  // Keeps the trailing '/'. A target with no '/' makes rfind return npos, and npos + 1 wraps to 0,
  // giving an empty folder.
  return target.substr(0, target.rfind('/') + 1);
}

}  // namespace

Settings::Settings() {
  // values_ starts as the defaults in table order, matching the indexes findEntry returns.
  values_.reserve(kEntries.size());
  for (const Entry& entry : kEntries)
    values_.emplace_back(entry.defaultValue);
}

const Settings& Settings::instance() {
  // A function-local static is initialised once even when threads race to the first call, so the
  // file is read at most once.
  static const Settings settings = [] {
    const char* named = std::getenv("KV_SETTINGS");
    if (named && *named)
      return load(named, MissingFile::kReport);
    const std::string folder = executableFolder();
    // Without a known executable folder, only the defaults are used and nothing is reported.
    return folder.empty() ? Settings() : load(folder + "settings.ini", MissingFile::kSilent);
  }();
  return settings;
}

Settings Settings::load(const std::string& path, MissingFile missing) {
  Settings settings;
  const FileContent file = readFileBounded(path, kMaxSettingsBytes);
  // A missing optional file returns the defaults before any Reporter exists, so nothing is
  // printed.
  if (file.error == ENOENT && missing == MissingFile::kSilent)
    return settings;
  Reporter reporter(path);
  if (file.error == EFBIG) {
    reporter.atFile(userText(N_("larger than %zu bytes, not read"), kMaxSettingsBytes));
    return settings;
  }
  // The reader's EINVAL: a FIFO, device or folder is never opened for a read that could block.
  if (file.error == EINVAL) {
    reporter.atFile(userText(N_("not a regular file, not read")));
    return settings;
  }
  // Any other errno is shown by its English text; every read failure leaves all defaults in place.
  if (file.error != 0) {
    reporter.atFile(userText(N_("cannot read (%s)"), englishErrorText(file.error)));
    return settings;
  }

  const IniDocument document = IniDocument::parse(file.content);
  // Marks, by table index, the keys already met anywhere in the file, even under a repeated
  // section header.
  std::vector<bool> seen(kEntries.size(), false);
  std::string section;
  // Carries over to the key lines under the latest header.
  bool sectionKnown = false;
  for (std::size_t i = 0; i < document.lines().size(); ++i) {
    const IniDocument::Line& line = document.lines()[i];
    const std::size_t number = i + 1;
    if (line.kind == IniDocument::LineKind::kSection) {
      section = line.name;
      sectionKnown = isKnownSection(section);
      if (!sectionKnown)
        reporter.atLine(number, userText(N_("unknown section [%s]"), printable(section).c_str()));
      continue;
    }
    const std::string_view text = trimIniBlanks(line.text);
    if (!text.empty() && text.front() == '#')
      continue;  // a comment, even one holding '='
    // Blank lines and ';' lines of this kind pass silently; anything else that is neither a header
    // nor a key line is reported.
    if (line.kind == IniDocument::LineKind::kOther) {
      if (!text.empty() && text.front() != ';') {
        reporter.atLine(number, userText(N_("not a [section] or key=value line")));
      }
      continue;
    }
    if (section.empty()) {
      reporter.atLine(number,
                      userText(N_("key %s outside any section"), printable(line.name).c_str()));
      continue;
    }
    if (!sectionKnown)
      continue;  // reported once at its header
    // The name as reports show it, cleaned and in the case the file used, such as "[hosts] api".
    const std::string name = "[" + printable(section) + "] " + printable(line.name);
    const std::size_t index = findEntry(section, line.name);
    if (index == kNotFound) {
      reporter.atLine(number, userText(N_("unknown key %s"), name.c_str()));
      continue;
    }
    const Entry& entry = kEntries[index];
    // The flag is set before the form check, so after an invalid first value, a later valid one is
    // still refused as a duplicate and the default stands.
    if (seen[index]) {
      reporter.atLine(number, userText(N_("duplicate key %s, the first one stands"), name.c_str()));
      continue;
    }
    seen[index] = true;
    if (!entry.form.accepts(line.value)) {
      // The description goes in both untranslated and translated, so the log line stays English.
      const UserText expected{entry.form.expected, translateText(entry.form.expected)};
      reporter.atLine(number,
                      composeUserText(N_("invalid value for %s (expected %s); the default stands"),
                                      name.c_str(), expected));
      continue;
    }
    settings.values_[index] = line.value;
    // Secret values never reach the log; other values are cut by printable to 40 bytes.
    if (entry.secret == Secret::kYes) {
      KV_LOG("%s line %zu: %s set (secret, not shown)", printable(path).c_str(), number,
             name.c_str());
    } else {
      KV_LOG("%s line %zu: %s = %s", printable(path).c_str(), number, name.c_str(),
             printable(line.value).c_str());
    }
  }
  return settings;
}

void Settings::reportProblem(std::string_view section,
                             std::string_view key,
                             const char* format,
                             ...) {
  va_list args;
  va_start(args, format);
  const UserText problem = userTextV(format, args);
  va_end(args);
  // Each form of the problem text is cut to 1024 bytes (twice kMaxShownPath) with control bytes
  // made '?', so a long path quoted in it cannot flood the terminal.
  const UserText shortened{printable(problem.english, 2 * kMaxShownPath),
                           printable(problem.shown, 2 * kMaxShownPath)};
  emit(composeUserText(N_("settings: [%s] %s: %s"), printable(section).c_str(),
                       printable(key).c_str(), shortened));
}

FileContent Settings::readNamedFile(std::string_view section,
                                    std::string_view key,
                                    const std::string& path) {
  // Content is returned on success. On failure, the caller still gets the errno in error, after
  // one report.
  FileContent file = readFileBounded(path, kMaxNamedFileBytes);
  if (file.error == 0)
    return file;
  const std::string shownPath = printable(path, kMaxShownPath);
  // EINVAL and EFBIG are the reader's codes for a file that is not regular and a file over the
  // bound; other values come from the system.
  switch (file.error) {
    case EINVAL:
      reportProblem(section, key, N_("%s: not a regular file, not used"), shownPath.c_str());
      break;
    case EFBIG:
      reportProblem(section, key, N_("%s: larger than %zu bytes, not used"), shownPath.c_str(),
                    kMaxNamedFileBytes);
      break;
    default:
      reportProblem(section, key, N_("%s: cannot read (%s), not used"), shownPath.c_str(),
                    englishErrorText(file.error));
      break;
  }
  return file;
}

const std::string& Settings::getString(std::string_view section, std::string_view key) const {
  // A static empty string lets an undeclared key return a reference that outlives the call.
  static const std::string kEmpty;
  const std::size_t index = findEntry(section, key);
  if (index == kNotFound) {
    KV_LOG("no setting [%.*s] %.*s", static_cast<int>(section.size()), section.data(),
           static_cast<int>(key.size()), key.data());
    return kEmpty;
  }
  return values_[index];
}

long long Settings::getInt(std::string_view section, std::string_view key) const {
  long long number = 0;
  // parseInt tolerates surrounding blanks and a '-' sign; a failed parse gives 0, the same as a
  // stored 0.
  return parseInt(getString(section, key), number) ? number : 0;
}

// Empty both for an undeclared key and when any item is malformed.
std::vector<int> Settings::getIntList(std::string_view section, std::string_view key) const {
  return parseIntList(getString(section, key));
}

}  // namespace utility
