/*
 * Builds a fake machine's sysfs and procfs texts under a temporary root, then checks that queryWmi
 * turns them into rows per index and that virtualizationFirmwareEnabled reads the processor flags
 * or a kvm device node. Every call takes the root as its last argument, so no test reads the real
 * machine. FakeMachine writes all of its files in its constructor, and each test builds its own
 * instance or its own empty TempDir.
 */
#include "system/hardware_inventory.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using utility::usystem::queryWmi;

// All EDX feature names but "pn" and "ia64": the word BFEBFBFF of a common desktop processor.
constexpr char kIntelFlags[] =
    "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi "
    "mmx fxsr sse sse2 ss ht tm pbe sse3 vmx";

// Creates the parent folders first, so any nested path can be written into an empty root; the
// stream is a temporary, so the text is flushed and closed by the end of the statement.
void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A machine under a temporary root: DMI texts, two physical adapters and loopback, one fixed
// and one removable disk, a processor.
class FakeMachine {
 public:
  // The wired adapter has a real address and the wireless one is all zeros. sys_vendor holds only
  // a newline. One disk is fixed and one removable. cpuinfo continues with a second processor
  // block after a blank line. The row expectations below show which of these each index takes or
  // leaves out.
  explicit FakeMachine(const std::string& cpuFlags) {
    const std::string dmi = root() + "sys/class/dmi/id/";
    writeFile(dmi + "board_name", "B450 TOMAHAWK MAX (MS-7C02)\n");
    writeFile(dmi + "board_vendor", "Micro-Star International Co., Ltd.\n");
    writeFile(dmi + "bios_vendor", "American Megatrends Inc.\n");
    writeFile(dmi + "sys_vendor", "\n");  // blank: no value
    addAdapter("enp3s0", "0000:03:00.0", "2c:f0:5d:aa:bb:01\n");
    addAdapter("wlp4s0", "0000:04:00.0", "00:00:00:00:00:00\n");
    writeFile(root() + "sys/class/net/lo/address", "00:00:00:00:00:00\n");
    writeFile(root() + "sys/block/nvme0n1/removable", "0\n");
    // The trailing spaces are there to show that row 1 comes back trimmed.
    writeFile(root() + "sys/block/nvme0n1/device/serial", "S4EWNX0N123456  \n");
    writeFile(root() + "sys/block/sdb/removable", "1\n");
    writeFile(root() + "sys/block/sdb/device/serial", "STICK\n");
    writeFile(root() + "proc/cpuinfo",
              "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
              "stepping\t: 10\nflags\t\t: " +
                  cpuFlags + "\n\nprocessor\t: 1\n");
  }
  std::string root() const { return dir_.path() + "/"; }

 private:
  // The class/net entry's device link points at a PCI folder, and that folder's name is what rows
  // 0 and 9 report. lo gets no such link and never shows up in a row.
  void addAdapter(const std::string& name, const std::string& device, const std::string& address) {
    const std::string devicePath = root() + "sys/devices/pci0000:00/" + device;
    fs::create_directories(devicePath);
    fs::create_directories(root() + "sys/class/net/" + name);
    fs::create_directory_symlink(devicePath, root() + "sys/class/net/" + name + "/device");
    writeFile(root() + "sys/class/net/" + name + "/address", address);
  }

  testing_support::TempDir dir_;
};

TEST(HardwareInventory, RowsFromTheSystemFiles) {
  FakeMachine machine(kIntelFlags);
  struct Case {
    int index;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {0, {"0000:03:00.0"}},
      {1, {"S4EWNX0N123456"}},
      {2, {}},
      {3, {"BFEBFBFF000906EA"}},
      {4, {"American Megatrends Inc."}},
      {5, {"B450 TOMAHAWK MAX (MS-7C02)"}},
      {6, {"2C:F0:5D:AA:BB:01"}},
      {7, {}},
      {8, {}},
      {9, {"0000:03:00.0", "0000:04:00.0"}},
      {10, {"Micro-Star International Co., Ltd."}},
  };
  for (const Case& c : cases) {
    // Pre-filled with "stale" so the check proves queryWmi replaces the vector rather than
    // appending, and that indexes with nothing to report leave it empty.
    std::vector<std::string> rows = {"stale"};
    // The return value is the number of rows; with a limit of 5 none of these cases is cut.
    EXPECT_EQ(queryWmi(c.index, &rows, 5, true, machine.root()), static_cast<int>(c.rows.size()))
        << c.index;
    EXPECT_EQ(rows, c.rows) << c.index;
  }
  std::vector<std::string> rows;
  // A limit of 1 keeps one of the two adapters, and the return counts only the row kept.
  EXPECT_EQ(queryWmi(9, &rows, 1, true, machine.root()), 1);
  // With no vector and a limit of 0, the return is still the full match count, 2.
  EXPECT_EQ(queryWmi(9, nullptr, 0, true, machine.root()), 2);
}

TEST(HardwareInventory, BadIndexMissingSourcesAndLongValues) {
  testing_support::TempDir empty;
  std::vector<std::string> rows;
  // Indexes outside 0 to 10 give -1; an index whose source files are absent under the root gives
  // -2.
  EXPECT_EQ(queryWmi(11, &rows, 1, true, empty.path()), -1);
  EXPECT_EQ(queryWmi(-1, &rows, 1, true, empty.path()), -1);
  EXPECT_EQ(queryWmi(5, &rows, 1, true, empty.path()), -2);
  EXPECT_EQ(queryWmi(3, &rows, 1, true, empty.path()), -2);

  // Each "é" is two bytes in UTF-8, so the name is 400 bytes. The row keeps the first 254 bytes,
  // which is exactly 127 whole characters and never half a character.
  std::string longName;
  for (int i = 0; i < 200; ++i)
    longName += "é";
  writeFile(empty.path() + "/sys/class/dmi/id/board_name", longName);
  ASSERT_EQ(queryWmi(5, &rows, 1, true, empty.path()), 1);
  EXPECT_EQ(rows[0], longName.substr(0, 127 * 2));
}

// The flag is true when cpuinfo lists vmx; without it, a dev/kvm file under the root is enough.
TEST(HardwareInventory, VirtualisationFlag) {
  FakeMachine withVmx(kIntelFlags);
  EXPECT_TRUE(utility::usystem::virtualizationFirmwareEnabled(withVmx.root()));
  FakeMachine without("fpu vme sse2");
  EXPECT_FALSE(utility::usystem::virtualizationFirmwareEnabled(without.root()));
  writeFile(without.root() + "dev/kvm", "");
  EXPECT_TRUE(utility::usystem::virtualizationFirmwareEnabled(without.root()));
}

}  // namespace
