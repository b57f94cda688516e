// Hardware facts: the eleven inventory rows (board, BIOS, processor, disks, network adapters)
// read from this system's own sources under a root folder ("/" on a real machine; tests pass a
// fake tree), and whether hardware virtualisation is available.
//
// Threads: any thread; no shared state. Reads files only; nothing blocks for long.
#ifndef SYSTEM_HARDWARE_INVENTORY_H_
#define SYSTEM_HARDWARE_INVENTORY_H_

#include <string>
#include <vector>

namespace utility::usystem {

// Row indexes of queryWmi.
enum WmiQueryIndex : int {
  kWmiAdapterDeviceId = 0,     // physical adapters with an address: device id
  kWmiDiskSerial = 1,          // fixed disks: serial number
  kWmiBoardSerial = 2,         // /sys/class/dmi/id/board_serial
  kWmiProcessorId = 3,         // processor id (feature and signature words, hex)
  kWmiBiosMaker = 4,           // /sys/class/dmi/id/bios_vendor
  kWmiBoardProduct = 5,        // /sys/class/dmi/id/board_name
  kWmiAdapterAddress = 6,      // physical adapters: MAC address, upper case
  kWmiHotFix = 7,              // no such thing here: always no rows
  kWmiSystemMaker = 8,         // /sys/class/dmi/id/sys_vendor
  kWmiAdapterDeviceIdAll = 9,  // physical adapters, with or without an address: device id
  kWmiBoardMaker = 10,         // /sys/class/dmi/id/board_vendor
};

// Longest row text in characters (UTF-8 sequences are kept whole).
constexpr size_t kWmiRowChars = 127;

// Fills `rows` (cleared first) with up to `maxRows` values of row `index`, each cut to
// kWmiRowChars characters; with `rows` null it only counts the values. Returns the number of
// values, -1 for an index outside 0..10, -2 when `root` has no /sys or /proc to read, -3 when
// the row's source exists but cannot be read. `raw` is accepted for the callers' sake: values
// are always given as the system holds them, without trailing blanks or line ends.
int queryWmi(int index,
             std::vector<std::string>* rows,
             int maxRows,
             bool raw,
             const std::string& root = "/");

// True when the processor says it runs under a hypervisor (CPUID leaf 1, ECX bit 31). Always
// false on processors without CPUID.
bool hypervisorPresent();

// True when the processor offers hardware virtualisation (vmx or svm among the flags of
// <root>/proc/cpuinfo) or <root>/dev/kvm exists.
bool virtualizationFirmwareEnabled(const std::string& root = "/");

}  // namespace utility::usystem

#endif  // SYSTEM_HARDWARE_INVENTORY_H_
