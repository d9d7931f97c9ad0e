/*
 * Runs listSerialPorts on fixed device lists from a fake registry to pin down what it keeps and
 * drops, then on the machine's own udev registry.
 */
#include "platform/serial/SerialPorts.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

class FakeRegistry : public DeviceRegistry {
 public:
  explicit FakeRegistry(std::optional<std::vector<TtyDevice>> d) : devices(std::move(d)) {}
  std::optional<std::vector<TtyDevice>> ttyDevices() override { return devices; }
  std::optional<std::vector<TtyDevice>> devices;
};

using Ports = std::vector<std::string>;

// A failed query (nullopt) is kept apart from a query that finds nothing, which gives an empty
// list in the next test.
TEST(SerialPortsTest, RegistryThatCannotBeQueriedGivesTheSingleEntry) {
  FakeRegistry r(std::nullopt);
  EXPECT_EQ(listSerialPorts(r), Ports{"No ports found"});
}

TEST(SerialPortsTest, NoSerialDeviceGivesAnEmptyList) {
  FakeRegistry r(std::vector<TtyDevice>{{"/dev/tty0", false, {}}, {"/dev/console", false, {}}});
  EXPECT_EQ(listSerialPorts(r), Ports{});
}

// Four of the seven entries survive. A third value of "0" drops a port, while "4" or no value
// keeps it.
TEST(SerialPortsTest, KeepsPortsWithHardwareInRegistryOrder) {
  FakeRegistry r(std::vector<TtyDevice>{
      {"/dev/ttyUSB0", true, {}},
      {"/dev/tty1", false, {}},          // virtual terminal
      {"/dev/ttyS1", true, "0"},         // UART slot with no port behind it
      {"/dev/ttyS0", true, "4"},         // 16550A
      {"", true, {}},                    // no device node
      {"/dev/ttyACM0", true, {}},
      {"/dev/ttyUSB0", true, {}},        // reported twice: kept twice
  });
  EXPECT_EQ(listSerialPorts(r), (Ports{"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB0"}));
}

TEST(SerialPortsTest, MachineRegistryListsDevicePaths) {
  auto registry = makeUdevRegistry();
  const Ports ports = listSerialPorts(*registry);
  if (ports == Ports{"No ports found"}) GTEST_SKIP() << "udev cannot be queried here";
  // The machine's ports are unknown, so only the form of each path is checked, and an empty list
  // passes. `rfind` at position 0 is a prefix test.
  for (const std::string& p : ports) {
    EXPECT_EQ(p.rfind("/dev/", 0), 0u) << p;
    EXPECT_NE(p, "/dev/console");
    EXPECT_NE(p, "/dev/ptmx");
    EXPECT_NE(p, "/dev/tty");
  }
}

}  // namespace
}  // namespace tw
