// The hardware-address fingerprint of this machine's network adapters, one ingredient of the
// device id.
//
// Adapters come from a source a test can replace; the system's source reads /sys/class/net.
// Any thread.
#ifndef TELEMETRY_MAC_FINGERPRINT_H_
#define TELEMETRY_MAC_FINGERPRINT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct NetAdapter {
  std::string name;
  std::vector<std::uint8_t> address;  // hardware address bytes, as long as the link type has
  bool loopback = false;
};

using AdapterSource = std::function<std::vector<NetAdapter>()>;

// The adapters under /sys/class/net in directory order; empty when the folder cannot be read.
std::vector<NetAdapter> systemAdapters();

// "%02X" x 6 of every adapter in the source's order, duplicates kept; loopback adapters, those
// shorter than 6 bytes and those whose first (up to) 8 bytes are all zero are skipped.
std::vector<std::string> listAdapterMacs(const AdapterSource& source);

// MD5 (lowercase hex) of the sorted list joined with "|", prefixed by "<count in hex>-" when
// there is more than one adapter; empty when no adapter qualifies.
std::string macFingerprint(const AdapterSource& source = systemAdapters);

#endif  // TELEMETRY_MAC_FINGERPRINT_H_
