#include "system/os_version.h"

#include <sys/utsname.h>

#include <atomic>
#include <cstddef>

#include "log/log.h"
#include "system/locked_file.h"

namespace utility::usystem {
namespace {

constexpr char kUnknownOsName[] = "未知操作系统";
constexpr std::size_t kMaxOsReleaseBytes = 64 * 1024;

// -1 unknown, 0 no, 1 yes.
std::atomic<int> g_isWin7{-1};

// Undoes the quoting of one os-release value: "..." with the shell's escapes of \" \\ \$ \`, '...'
// literal, or a bare word.
std::string unquote(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
    value.remove_suffix(1);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    return std::string(value.substr(1, value.size() - 2));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size() &&
          std::string_view("\"\\$`").find(value[i + 1]) != std::string_view::npos)
        ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

// No release of this system is the one the check looks for.
bool runsWin7() {
  return false;
}

// os-release is a few lines; the bound only keeps a broken file from being read whole.
std::string readFile(const char* path) {
  return readFileBounded(path, kMaxOsReleaseBytes).content;
}

}  // namespace

bool isVistaOrLater() {
  return true;
}

bool isWin8OrLater() {
  return true;
}

bool isWin7() {
  int cached = g_isWin7.load(std::memory_order_relaxed);
  if (cached < 0) {
    cached = runsWin7() ? 1 : 0;
    // Racing first calls compute the same answer; storing it twice is harmless.
    g_isWin7.store(cached, std::memory_order_relaxed);
    if (cached == 1)
      KV_LOG("is win7");
  }
  return cached == 1;
}

std::string prettyNameFromOsRelease(std::string_view text) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  std::string found;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
      line.remove_prefix(1);
    if (line.substr(0, kKey.size()) == kKey)
      found = unquote(line.substr(kKey.size()));
  }
  return found;
}

OsName getOsName() {
  OsName result;
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    result.name = prettyNameFromOsRelease(readFile(path));
    if (!result.name.empty())
      return result;
  }
  result.name = kUnknownOsName;
  return result;
}

bool isWin10() {
  return getOsName().code == 18;
}

bool isWin11() {
  return getOsName().code == 19;
}

bool is64BitOS() {
  utsname info;
  if (::uname(&info) != 0)
    return false;
  const std::string machine = info.machine;
  for (const char* known : {"x86_64", "aarch64", "ppc64le", "s390x", "riscv64"}) {
    if (machine == known)
      return true;
  }
  return false;
}

std::string getCurrentBuild() {
  utsname info;
  if (::uname(&info) != 0)
    return std::string();
  return info.release;
}

}  // namespace utility::usystem
