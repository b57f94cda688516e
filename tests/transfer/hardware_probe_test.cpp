/*
 * Tests probeHardware by building a fake machine under a temporary root and reading the result it
 * delivers through its callback. SetUp creates a private GLib main context and a UiTaskDispatcher
 * bound to it, and TearDown destroys the dispatcher before releasing that context. The fixture's
 * probe helper starts the probe, then turns that context until the callback has fired or ten
 * seconds pass. It also checks that delivery ran on the thread that called it. Each test then
 * checks the result's fields and the lines the probe logged.
 */
#include "transfer/hardware_probe.h"

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "system/hardware_inventory.h"

namespace {

// Creates the parent folders first, so that nested paths such as sys/class/dmi/id can be written
// under an empty root.
void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class HardwareProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    context_ = g_main_context_new();
    // A failed create stops SetUp, so no test runs without a dispatcher.
    ASSERT_TRUE(UiTaskDispatcher::create(context_));
  }
  void TearDown() override {
    UiTaskDispatcher::destroyForTesting();
    g_main_context_unref(context_);
  }
  // Runs the private loop until the probe delivered (bounded).
  std::optional<HardwareProbeResult> probe(int windowId, const std::string& root) {
    std::optional<HardwareProbeResult> delivered;
    // Recorded on the thread that turns the context, for the callback to compare against.
    const GThread* uiThread = g_thread_self();
    bool onUiThread = false;
    probeHardware(
        windowId, nullptr,
        [&](const HardwareProbeResult& result) {
          delivered = result;
          onUiThread = g_thread_self() == uiThread;
        },
        root);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // With TRUE each iteration blocks until the context has an event, so the deadline is only
    // checked between events.
    while (!delivered && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(context_, TRUE);
    // If nothing was delivered, onUiThread stays false and this check fails as well.
    EXPECT_TRUE(onUiThread);
    return delivered;
  }

  GMainContext* context_ = nullptr;
};

TEST_F(HardwareProbeTest, DeliversBoardAndVtOnTheUiLoop) {
  testing_support::TempDir machine;
  writeFile(machine.file("sys/class/dmi/id/board_name"), "PRIME B550M-A\n");
  // The svm flag alone is enough to make vtEnabled true.
  writeFile(machine.file("proc/cpuinfo"), "processor\t: 0\nflags\t\t: fpu svm\n");
  testing_support::LogCapture log;
  const std::optional<HardwareProbeResult> result = probe(42, machine.path());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->windowId, 42);
  EXPECT_TRUE(result->vtEnabled);
  EXPECT_EQ(result->boardName, "PRIME B550M-A");
  // No vendor file was written, so the maker comes back empty.
  EXPECT_EQ(result->boardMaker, "");
  EXPECT_TRUE(log.contains("probeHardware", "mainboard ret 1"));
  EXPECT_TRUE(log.contains("probeHardware", "mainboard is PRIME B550M-A"));
  EXPECT_TRUE(log.contains("probeHardware", "mainboard2 ret 0"));
}

TEST_F(HardwareProbeTest, UnreachableSourcesLeaveTextsEmpty) {
  testing_support::TempDir nothing;
  testing_support::LogCapture log;
  const std::optional<HardwareProbeResult> result = probe(1, nothing.path());
  ASSERT_TRUE(result);
  // Without vmx/svm or /dev/kvm only a hypervisor bit can make the flag true.
  EXPECT_EQ(result->vtEnabled, utility::usystem::hypervisorPresent());
  EXPECT_EQ(result->boardName, "");
  // An empty root gives ret -2, and no board name line is logged.
  EXPECT_TRUE(log.contains("probeHardware", "mainboard ret -2"));
  EXPECT_FALSE(log.contains("probeHardware", "mainboard is "));
}

}  // namespace
