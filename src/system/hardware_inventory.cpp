/*
 * Answers inventory queries by reading files under a root folder. queryWmi checks the index, makes
 * the root end in '/' and confirms the proc or sys tree exists. It then runs the collector for the
 * row, which appends strings to one vector and returns 0 or a negative status. The values are then
 * either counted or copied into the caller's rows, each cut to kWmiRowChars. readValue turns a
 * missing file into no value and any other read error into kQueryFailed. The two virtualisation
 * checks stand apart: one asks CPUID, the other /dev/kvm and the cpuinfo flags.
 */
#include "system/hardware_inventory.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>

#include "system/dir_ptr.h"
#include "system/locked_file.h"

namespace utility::usystem {
namespace {

// The negative statuses queryWmi returns, as its header lists them: bad index, no /proc or /sys
// under the root, and a source that exists but cannot be read.
constexpr int kBadIndex = -1;
constexpr int kNoSource = -2;
constexpr int kQueryFailed = -3;

// A /sys attribute is one short line.
constexpr std::size_t kMaxValueBytes = 64 * 1024;
// cpuinfo repeats a block of about 1.5 KiB per processor: room for thousands of processors.
constexpr std::size_t kMaxCpuInfoBytes = 16u << 20;

// The names of CPUID leaf 1 EDX bits as /proc/cpuinfo lists them (empty: reserved).
constexpr std::array<const char*, 32> kEdxFlags = {
    "fpu",  "vme",  "de",   "pse", "tsc",  "msr", "pae",   "mce", "cx8",     "apic", "",
    "sep",  "mtrr", "pge",  "mca", "cmov", "pat", "pse36", "pn",  "clflush", "",     "dts",
    "acpi", "mmx",  "fxsr", "sse", "sse2", "ss",  "ht",    "tm",  "ia64",    "pbe"};

enum class ReadResult { kValue, kMissing, kUnreadable };

std::string trimmed(const std::string& text) {
  const size_t last = text.find_last_not_of(" \t\r\n");
  const size_t first = text.find_first_not_of(" \t\r\n");
  // When last is npos the text is all blanks or empty; otherwise first is found too, so the substr
  // is in range.
  return last == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

ReadResult readValue(const std::string& path, std::string& value) {
  const FileContent file = readFileBounded(path, kMaxValueBytes);
  // ENOTDIR counts as missing too, so a path through a plain file (no device folder under an
  // entry) gives no value rather than a failure.
  if (file.error == ENOENT || file.error == ENOTDIR)
    return ReadResult::kMissing;
  if (file.error != 0)
    return ReadResult::kUnreadable;
  value = trimmed(file.content);
  return ReadResult::kValue;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Cut to kWmiRowChars characters without splitting a UTF-8 sequence.
std::string cutRow(const std::string& value) {
  size_t characters = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    // Only bytes that do not start 10xxxxxx begin a character. When the 128th character's first
    // byte is reached at byte i, everything before i is kept, so a multi-byte sequence is never
    // split.
    if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80 && ++characters > kWmiRowChars)
      return value.substr(0, i);
  }
  return value;
}

std::vector<std::string> sortedEntries(const std::string& folder) {
  std::vector<std::string> names;
  const DirPtr dir(::opendir(folder.c_str()));
  // An unopenable folder gives no entries, which collectors treat as no rows, not as an error.
  if (!dir)
    return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  // Sorting gives a stable row order, since readdir order depends on the filesystem.
  std::sort(names.begin(), names.end());
  return names;
}

std::string fileName(const std::string& path) {
  // With no '/' rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
  return path.substr(path.rfind('/') + 1);
}

struct Adapter {
  std::string deviceId;
  std::string address;
};

// Adapters backed by a device (not loopback, bridges, tunnels and other virtual ones).
std::vector<Adapter> physicalAdapters(const std::string& root) {
  std::vector<Adapter> adapters;
  const std::string net = root + "sys/class/net/";
  for (const std::string& name : sortedEntries(net)) {
    char resolved[PATH_MAX];
    // Interfaces without a resolvable device link are skipped, which leaves out loopback, bridges
    // and tunnels.
    if (!::realpath((net + name + "/device").c_str(), resolved))
      continue;
    Adapter adapter;
    adapter.deviceId = fileName(resolved);
    std::string address;
    if (readValue(net + name + "/address", address) == ReadResult::kValue &&
        address.find_first_not_of("0:") != std::string::npos) {
      std::transform(address.begin(), address.end(), address.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      adapter.address = address;
    }
    adapters.push_back(adapter);
  }
  return adapters;
}

int diskSerials(const std::string& root, std::vector<std::string>& values) {
  const std::string block = root + "sys/block/";
  for (const std::string& name : sortedEntries(block)) {
    std::string removable;
    // A missing or unreadable removable attribute does not skip the disk; only a readable "1"
    // does.
    if (readValue(block + name + "/removable", removable) == ReadResult::kValue && removable == "1")
      continue;
    std::string serial;
    const ReadResult read = readValue(block + name + "/device/serial", serial);
    // One unreadable serial fails the whole row; a missing or empty serial only drops that disk.
    if (read == ReadResult::kUnreadable)
      return kQueryFailed;
    if (read == ReadResult::kValue && !serial.empty())
      values.push_back(serial);
  }
  return 0;
}

// The first processor of cpuinfo: its feature word (EDX) and signature (EAX) as hex, or the
// serial number processors without CPUID report.
int processorId(const std::string& root, std::vector<std::string>& values) {
  const FileContent cpuinfo = readFileBounded(root + "proc/cpuinfo", kMaxCpuInfoBytes);
  if (cpuinfo.error != 0)
    return cpuinfo.error == ENOENT || cpuinfo.error == ENOTDIR ? 0 : kQueryFailed;
  std::istringstream in(cpuinfo.content);
  std::map<std::string, std::string> fields;
  std::string line;
  while (std::getline(in, line)) {
    // Only the first processor block is parsed: the first blank line after fields have been seen
    // ends the loop.
    if (trimmed(line).empty()) {
      if (!fields.empty())
        break;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon != std::string::npos)
      fields.emplace(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  }
  if (fields.count("cpu family") && fields.count("model") && fields.count("stepping")) {
    const unsigned family =
        static_cast<unsigned>(std::strtoul(fields["cpu family"].c_str(), nullptr, 10));
    const unsigned model =
        static_cast<unsigned>(std::strtoul(fields["model"].c_str(), nullptr, 10));
    const unsigned stepping =
        static_cast<unsigned>(std::strtoul(fields["stepping"].c_str(), nullptr, 10));
    const unsigned baseFamily = family < 15 ? family : 15;
    const unsigned extendedFamily = family < 15 ? 0 : family - 15;
    // Rebuilds the CPUID leaf 1 signature. Example: family 6, model 158 (0x9E), stepping 10 gives
    // 0xA | 0xE<<4 | 6<<8 | 0x9<<16 = 0x000906EA. Family 23 is split into base 15 and extended 8.
    const unsigned eax = (stepping & 0xF) | ((model & 0xF) << 4) | (baseFamily << 8) |
                         (((model >> 4) & 0xF) << 16) | ((extendedFamily & 0xFF) << 20);
    unsigned edx = 0;
    std::istringstream flags(fields["flags"]);
    std::string flag;
    while (flags >> flag) {
      for (size_t bit = 0; bit < kEdxFlags.size(); ++bit) {
        // Reserved slots are empty strings and are skipped, so no flag name can set their bits.
        if (kEdxFlags[bit][0] != '\0' && flag == kEdxFlags[bit])
          edx |= 1u << bit;
      }
    }
    char text[32];
    // Each word is printed as 8 hex digits, feature word first, giving a 16-character id.
    std::snprintf(text, sizeof(text), "%08X%08X", edx, eax);
    values.push_back(text);
  } else if (fields.count("Serial") && !fields["Serial"].empty()) {
    values.push_back(fields["Serial"]);
  }
  return 0;
}

int dmiValue(const std::string& root, const char* name, std::vector<std::string>& values) {
  std::string value;
  switch (readValue(root + "sys/class/dmi/id/" + name, value)) {
    case ReadResult::kUnreadable:
      return kQueryFailed;
    case ReadResult::kMissing:
      return 0;
    case ReadResult::kValue:
      // An empty attribute gives zero rows rather than an empty row.
      if (!value.empty())
        values.push_back(value);
      return 0;
  }
  return 0;
}

}  // namespace

int queryWmi(int index,
             std::vector<std::string>* rows,
             int maxRows,
             bool /*raw*/,
             const std::string& root) {
  if (index < kWmiAdapterDeviceId || index > kWmiBoardMaker)
    return kBadIndex;
  // Example: "" becomes "/", and "/tmp/x" becomes "/tmp/x/", so paths below can be joined without
  // a separator.
  const std::string base = root.empty() || root.back() != '/' ? root + "/" : root;
  // Only the processor row reads /proc; every other row reads /sys.
  if (!exists(base + (index == kWmiProcessorId ? "proc" : "sys")))
    return kNoSource;
  std::vector<std::string> values;
  int status = 0;
  switch (index) {
    case kWmiAdapterDeviceId:
    case kWmiAdapterAddress:
    case kWmiAdapterDeviceIdAll:
      for (const Adapter& adapter : physicalAdapters(base)) {
        // Row 9 lists every physical adapter; rows 0 and 6 list only those with a non-zero
        // address.
        if (index == kWmiAdapterDeviceIdAll)
          values.push_back(adapter.deviceId);
        else if (!adapter.address.empty())
          values.push_back(index == kWmiAdapterAddress ? adapter.address : adapter.deviceId);
      }
      break;
    case kWmiDiskSerial:
      status = diskSerials(base, values);
      break;
    case kWmiBoardSerial:
      status = dmiValue(base, "board_serial", values);
      break;
    case kWmiProcessorId:
      status = processorId(base, values);
      break;
    case kWmiBiosMaker:
      status = dmiValue(base, "bios_vendor", values);
      break;
    case kWmiBoardProduct:
      status = dmiValue(base, "board_name", values);
      break;
    case kWmiHotFix:
      // No source on this system: the row is always empty and returns 0.
      break;
    case kWmiSystemMaker:
      status = dmiValue(base, "sys_vendor", values);
      break;
    case kWmiBoardMaker:
      status = dmiValue(base, "board_vendor", values);
      break;
  }
  if (status < 0)
    return status;
  if (!rows)
    return static_cast<int>(values.size());
  rows->clear();
  for (const std::string& value : values) {
    // A maxRows of zero or below leaves rows empty and returns 0.
    if (static_cast<int>(rows->size()) >= maxRows)
      break;
    rows->push_back(cutRow(value));
  }
  return static_cast<int>(rows->size());
}

bool hypervisorPresent() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    return false;
  // Bit 31 of ECX from leaf 1 is the hypervisor-present bit.
  return (ecx >> 31) & 1u;
#else
  return false;
#endif
}

bool virtualizationFirmwareEnabled(const std::string& root) {
  const std::string base = root.empty() || root.back() != '/' ? root + "/" : root;
  // An existing /dev/kvm means the kernel already exposes virtualisation, so cpuinfo is not read.
  if (exists(base + "dev/kvm"))
    return true;
  // A read error gives empty content, so the answer is then false.
  std::istringstream in(readFileBounded(base + "proc/cpuinfo", kMaxCpuInfoBytes).content);
  std::string line;
  while (std::getline(in, line)) {
    // Matches every line starting with "flags", one per processor; the first vmx or svm on any of
    // them decides.
    if (line.compare(0, 5, "flags") != 0)
      continue;
    std::istringstream flags(
        line.substr(line.find(':') == std::string::npos ? line.size() : line.find(':') + 1));
    std::string flag;
    while (flags >> flag) {
      if (flag == "vmx" || flag == "svm")
        return true;
    }
  }
  return false;
}

}  // namespace utility::usystem
