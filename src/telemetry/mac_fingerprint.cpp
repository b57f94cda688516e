/*
 * Builds a machine fingerprint from network hardware addresses. systemAdapters reads each
 * interface's "address" and "type" attributes under /sys/class/net. listAdapterMacs drops
 * loopback, short and zero addresses and formats each as 12 uppercase hex digits. macFingerprint
 * sorts those strings, joins them and hashes them with text_codec::md5Hex. The adapter source is a
 * parameter, so a test can supply adapters without touching /sys.
 */
#include "telemetry/mac_fingerprint.h"

#include <dirent.h>
#include <net/if_arp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "system/dir_ptr.h"
#include "system/locked_file.h"
#include "telemetry/text_codec.h"

namespace {

constexpr char kNetFolder[] = "/sys/class/net/";
// A /sys attribute is at most a page.
constexpr std::size_t kMaxAttributeBytes = 4096;

// Empty when the attribute cannot be read.
std::string readFirstLine(const std::string& path) {
  const std::string text = utility::readFileBounded(path, kMaxAttributeBytes).content;
  // Without a newline, find gives npos and the whole text is kept.
  return text.substr(0, text.find('\n'));
}

// "aa:bb:..." to bytes; empty when the text is not hex pairs joined by ':'.
std::vector<std::uint8_t> parseAddress(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  // Steps over one "hh:" group at a time: "aa:bb" gives 0xaa (a ':' follows) then 0xbb (the last
  // pair needs no ':'). A trailing ':' as in "aa:" leaves a short group at 3 and yields empty;
  // empty text yields empty.
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const bool pair = i + 2 <= text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) &&
                      std::isxdigit(static_cast<unsigned char>(text[i + 1]));
    if (!pair || (i + 2 < text.size() && text[i + 2] != ':'))
      return {};
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

std::vector<NetAdapter> systemAdapters() {
  std::vector<NetAdapter> adapters;
  const utility::DirPtr dir(opendir(kNetFolder));
  if (!dir)
    return adapters;
  // readdir returns null at the end of the folder, ending the loop.
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string base = kNetFolder + name + "/";
    NetAdapter adapter;
    adapter.name = name;
    adapter.address = parseAddress(readFirstLine(base + "address"));
    // The type attribute is the decimal link type, compared as text with ARPHRD_LOOPBACK.
    adapter.loopback = readFirstLine(base + "type") == std::to_string(ARPHRD_LOOPBACK);
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

std::vector<std::string> listAdapterMacs(const AdapterSource& source) {
  std::vector<std::string> macs;
  if (!source)
    return macs;
  for (const NetAdapter& adapter : source()) {
    const std::vector<std::uint8_t>& a = adapter.address;
    if (adapter.loopback || a.size() < 6)
      continue;
    // Checks at most the first 8 bytes, fewer when the address is shorter.
    const auto head = a.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(a.size(), 8));
    if (std::all_of(a.begin(), head, [](std::uint8_t b) { return b == 0; }))
      continue;
    // 12 hex digits plus the NUL; only the first 6 bytes are printed, even of a longer address.
    char text[13];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4],
                  a[5]);
    macs.emplace_back(text);
  }
  return macs;
}

std::string macFingerprint(const AdapterSource& source) {
  std::vector<std::string> macs = listAdapterMacs(source);
  if (macs.empty())
    return {};
  // Sorting makes the digest independent of the order the adapters were listed in.
  std::sort(macs.begin(), macs.end());
  std::string joined;
  for (std::size_t i = 0; i < macs.size(); ++i) {
    if (i != 0)
      joined += '|';
    joined += macs[i];
  }
  const std::string digest = text_codec::md5Hex(joined);
  // One adapter gives the bare digest, and a failed digest stays empty without a prefix.
  if (digest.empty() || macs.size() == 1)
    return digest;
  char prefix[24];
  // The count is hex: 3 adapters give "3-", 16 give "10-"; 24 bytes fit any 64-bit count, the '-'
  // and the NUL.
  std::snprintf(prefix, sizeof(prefix), "%zx-", macs.size());
  return prefix + digest;
}
